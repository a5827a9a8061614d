#pragma once

#include "gather/fetch_source.h"
#include "gather/gather_settings.h"
#include "gather/source_result.h"
#include "gather/store_preview.h"
#include "sources/catalogue.h"
#include "sources/health_reader.h"
#include "sources/source_health.h"
#include "store/database.h"

#include <QDate>
#include <QDialog>

#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;

namespace velmora::ui {
class Prompts;
}

namespace velmora::sources {

class RuleEditor;

/// "来源管理": the catalogue's rows with each source's health, and the commands to
/// add, edit, remove and try a source. Every change is written to cd.cfg at once.
class SourcesWindow : public QDialog {
    Q_OBJECT
public:
    /// What the window needs from the program.
    struct Setup {
        QString catalogueFile; ///< cd.cfg
        /// The kept results, for health; called on a worker. Unset, they are read from newsFile.
        std::function<std::vector<gather::SourceResult>()> results;
        std::function<QDate()> day;     ///< the day "测试" fetches (the calendar's)
        ui::Prompts* prompts = nullptr; ///< what the window asks through
        gather::GatherSettings settings;
        /// Opens a listing page for picking a rule's expressions into the editor;
        /// unset, the editor offers no picking.
        std::function<void(RuleEditor* editor, const QString& address)> pickOnPage = {};
        /// nd.cfg, whose stored links "测试" checks against; "" for none.
        QString newsFile = {};
    };

    /// What "测试" found: the page, and what a run would store of it.
    struct Trial {
        gather::FetchedPage page;
        /// Each item of the page with the run's verdict, in page order.
        std::vector<gather::PreviewedItem> items;
        /// Why the stored links could not be read ("" when they were).
        QString storeError;
    };

    explicit SourcesWindow(Setup setup, QWidget* parent = nullptr);

    /// Reads the catalogue again and shows its rows; their health is worked out on a
    /// worker and shown when ready (healthShown()). Throws StoreError.
    void reload();
    /// Works the rows' health out again (after a run), and shows it when ready.
    void refreshHealth();

    const std::vector<CatalogueRow>& rows() const { return m_rows; }
    /// Each row's health, in the rows' order; empty until it has been worked out.
    const std::vector<SourceHealth>& health() const { return m_health; }
    /// True while the rows' health is being worked out.
    bool readingHealth() const { return m_healthReader->busy(); }
    /// The names of the catalogue's listing rules, kinds a row may name.
    QStringList ruleNames() const;

    QTableWidget* table;
    QPushButton* addButton;
    QPushButton* editButton;
    QPushButton* removeButton;
    QPushButton* testButton;
    QPushButton* importButton;
    QPushButton* exportButton;
    QLabel* message;

    // The commands, on the selected row.
    void addSource();
    void editSource();
    void removeSource();
    void testSource();
    /// "导入...": adds the sources and rules of an OPML file the user picks.
    void importOpml();
    /// "导出...": writes the catalogue and its rules to an OPML file the user picks.
    void exportOpml();
    /// Opens the rule editor on a rule (a new one for a name no rule has, or for ""),
    /// its preview on a listing address; returns the name of the rule last saved in
    /// it ("" when none was, or that rule is gone again), the rules read again.
    QString editRules(const QString& ruleName, const QString& sampleAddress);

    /// The editor of a row: kind, address and UTF-8 flag, its faults said in place.
    /// Returns false when cancelled. Tests replace it.
    std::function<bool(CatalogueRow& row, const QString& keepKey)> editRow;
    /// Asks for an OPML file to read, or to write when forSaving; "" when cancelled.
    /// Tests replace it.
    std::function<QString(bool forSaving)> chooseFile;
    /// Tells what an import added and left out. Tests replace it.
    std::function<void(const QString& summary, const QStringList& reasons)> showImportReport;
    /// Runs a rule editor to its close. Tests replace it.
    std::function<void(RuleEditor& editor)> runRuleEditor;
    /// Shows a trial's outcome. Tests replace it.
    std::function<void(const Trial& trial)> showTrial;
    /// showTrial's own: a dialog of the page's items, what a run leaves out greyed
    /// with why.
    void showTrialDialog(const Trial& trial);

signals:
    /// The health of the rows shown has been worked out and shown, or could not be
    /// read (the message line says why).
    void healthShown();

private:
    int selectedRow() const;
    /// The selected row, or -1 after asking the user to select one.
    int selectedRowOrSay();
    void fill();
    bool runEditor(CatalogueRow& row, const QString& keepKey);
    /// Runs work on a worker thread under a window-modal progress box that says text,
    /// the window painting meanwhile; returns once it has ended.
    void runBusy(const QString& text, const std::function<void()>& work);

    Setup m_setup;
    store::Database m_cd;
    std::vector<CatalogueRow> m_rows;
    std::vector<SourceHealth> m_health;
    std::vector<extract::ListingRule> m_rules;
    HealthReader* m_healthReader;
};

/// How many rows of a catalogue need attention, from the kept results.
int SourcesNeedingAttention(const std::vector<CatalogueRow>& rows, const std::vector<gather::SourceResult>& results,
                            const std::vector<extract::ListingRule>& rules = {});

} // namespace velmora::sources
