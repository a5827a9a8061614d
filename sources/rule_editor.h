#pragma once

#include "extract/listing_rule.h"
#include "gather/gather_settings.h"
#include "gather/page_download.h"
#include "store/database.h"

#include <QDate>
#include <QDialog>
#include <QHash>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;

namespace velmora::ui {
class Prompts;
}

namespace velmora::sources {

/// What a preview gave: the page's address and download, and the rule's reading of it.
struct RulePreview {
    std::string address;
    gather::PageDownload download;
    extract::RuleExtraction extraction;
};

/// "规则": the catalogue's listing rules, each field in place with its expression
/// checked as it is typed, and "预览", which fetches a page and shows what the rule
/// would store with what each field caught. Only "保存" writes (to cd.cfg), and only
/// a rule whose expressions all compile under a name no built-in kind has.
class RuleEditor : public QDialog {
    Q_OBJECT
public:
    struct Setup {
        QString catalogueFile;      ///< cd.cfg
        std::function<QDate()> day; ///< the day a preview starts on (the calendar's)
        gather::GatherSettings settings;
        ui::Prompts* prompts = nullptr; ///< what the editor asks through
    };

    explicit RuleEditor(Setup setup, QWidget* parent = nullptr);
    ~RuleEditor() override;

    /// Reads the rules again. Throws StoreError.
    void reload();
    /// Shows a stored rule, or a new one for a name no rule has.
    void showRule(const QString& name);
    /// Empties the fields for a rule not stored yet, as "新建" does, and puts the
    /// cursor in its name (so the list does not pick its first rule on gaining focus).
    void startNewRule();
    /// The rule as the fields say.
    extract::ListingRule currentRule() const;
    void setRule(const extract::ListingRule& rule);
    /// A listing address for the preview (a catalogue row's pr_url).
    void setSampleAddress(const QString& url);
    /// The stored name of the rule in the fields; "" for one not saved yet.
    QString shownRuleName() const { return m_shownName; }

    /// Stores the rule in the fields; false, with the reason in message, when a
    /// field is wrong or the database refused. The button is greyed while the name or
    /// a field is wrong; the name's fault shows under it, and the button's tooltip
    /// says what keeps the rule from being saved.
    bool save();
    /// Removes the rule shown, after asking.
    void removeRule();
    /// Starts a preview on a worker; previewFinished follows.
    void preview();
    bool previewRunning() const;
    const RulePreview& lastPreview() const { return m_preview; }

    /// Puts expressions picked on the page into their fields: the item's with the
    /// title's, or one more field of the same items; the preview then runs again so
    /// it shows what they catch.
    void applyPick(extract::RuleField field, const QString& itemPath, const QString& fieldPath);
    /// The address the preview and picking read: the listing address with the
    /// rule's day part, or as it is.
    QString previewAddress() const;
    /// Opens the page for picking, hands back the expressions picked; tests and the
    /// shell set it. Empty: the button is hidden.
    std::function<void(const QString& address)> pickOnPage;

    QListWidget* ruleList;
    QLineEdit* name;
    QLabel* nameError;
    QLineEdit* address;
    QLineEdit* item;
    QLineEdit* title;
    QLineEdit* link;
    QLineEdit* date;
    QLineEdit* dateFormat;
    QComboBox* encoding;
    QLabel* itemError;
    QLabel* titleError;
    QLabel* linkError;
    QLabel* dateError;
    QLineEdit* sampleAddress;
    QDateEdit* previewDay;
    QCheckBox* pageAsIs;
    QPushButton* newButton;
    QPushButton* removeButton;
    QPushButton* saveButton;
    QPushButton* previewButton;
    QPushButton* pickButton;
    QLabel* diagnostics;
    QTableWidget* previewTable;
    QLabel* message;

signals:
    void previewFinished();
    /// A rule was saved or removed.
    void rulesChanged();

private:
    void recheck();
    /// shown: the rule's turn in the fields when the preview started; a result for an
    /// earlier one is dropped.
    void showPreview(RulePreview preview, quint64 shown);

    Setup m_setup;
    store::Database m_cd;
    std::vector<extract::ListingRule> m_rules;
    QString m_shownName; ///< the stored name of the rule in the fields; "" for a new one
    RulePreview m_preview;
    bool m_previewRunning = false;
    quint64 m_rulesShown = 0;         ///< how many times the fields were given a rule
    bool m_previewAgain = false;      ///< the fields changed while a preview ran
    QHash<QString, QString> m_usedAt; ///< a listing address of each rule the catalogue uses
    QString m_filledSample;           ///< the listing address put in for the rule shown, not typed
    std::shared_ptr<std::atomic<bool>> m_stop;
};

} // namespace velmora::sources
