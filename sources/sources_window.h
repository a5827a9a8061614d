#pragma once

#include "gather/fetch_source.h"
#include "gather/gather_settings.h"
#include "gather/source_result.h"
#include "sources/catalogue.h"
#include "sources/source_health.h"
#include "store/database.h"

#include <QDate>
#include <QDialog>

#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;

namespace velmora::sources {

/// "来源管理": the catalogue's rows with each source's health, and the commands to
/// add, edit, remove and try a source. Every change is written to cd.cfg at once.
class SourcesWindow : public QDialog {
    Q_OBJECT
public:
    /// What the window needs from the program.
    struct Setup {
        QString catalogueFile;                                      ///< cd.cfg
        std::function<std::vector<gather::SourceResult>()> results; ///< the kept results, for health
        std::function<QDate()> day;                                 ///< the day "测试" fetches (the calendar's)
        std::function<bool(const QString&)> confirm;                ///< a Yes/No question
        gather::GatherSettings settings;
    };

    explicit SourcesWindow(Setup setup, QWidget* parent = nullptr);

    /// Reads the catalogue and the results again. Throws StoreError.
    void reload();

    const std::vector<CatalogueRow>& rows() const { return m_rows; }
    const std::vector<SourceHealth>& health() const { return m_health; }

    QTableWidget* table;
    QPushButton* addButton;
    QPushButton* editButton;
    QPushButton* removeButton;
    QPushButton* testButton;
    QLabel* message;

    // The commands, on the selected row.
    void addSource();
    void editSource();
    void removeSource();
    void testSource();

    /// The editor of a row: kind, address and UTF-8 flag, its faults said in place.
    /// Returns false when cancelled. Tests replace it.
    std::function<bool(CatalogueRow& row, const QString& keepKey)> editRow;
    /// Shows a trial's outcome. Tests replace it.
    std::function<void(const gather::FetchedPage& page)> showTrial;

private:
    int selectedRow() const;
    /// The selected row, or -1 after asking the user to select one.
    int selectedRowOrSay();
    void fill();
    bool runEditor(CatalogueRow& row, const QString& keepKey);
    void showTrialDialog(const gather::FetchedPage& page);

    Setup m_setup;
    store::Database m_cd;
    std::vector<CatalogueRow> m_rows;
    std::vector<SourceHealth> m_health;
};

/// How many rows of a catalogue need attention, from the kept results.
int SourcesNeedingAttention(const std::vector<CatalogueRow>& rows, const std::vector<gather::SourceResult>& results);

} // namespace velmora::sources
