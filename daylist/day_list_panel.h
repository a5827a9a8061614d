#pragma once

#include "daylist/day_grid_model.h"
#include "daylist/day_summary.h"
#include "daylist/item_actions.h"
#include "daylist/search_box.h"
#include "store/item_codes.h"
#include "store/query.h"

#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QTimer;
class QToolButton;

namespace velmora::store {
class Database;
}

namespace velmora::daylist {

class BackgroundReader;
class DayGrid;

/// The day list: the grid of one day's items, the summary line lying over its
/// footer with the four filter buttons, the list's popup menu and the actions on
/// one item. It owns its widgets and its query; the window only places it and
/// forwards its fixed-name handlers here.
class DayListPanel : public QWidget {
    Q_OBJECT
public:
    /// What the panel needs from the window.
    struct Hooks {
        std::function<void(const QString&)> openArticle; ///< may throw
        ui::Prompts* prompts = nullptr;                  ///< what the panel asks and says through
        std::function<QString()> currentDate;            ///< the day the window shows
    };

    explicit DayListPanel(QWidget* parent = nullptr);
    ~DayListPanel() override;

    /// Comes first: the item actions are made with the hooks.
    void setHooks(Hooks hooks);
    /// The news database the panel's query runs on; the caller keeps it open.
    void setDatabase(store::Database* database);

    /// Lists a day's items with at most one filter, newest first; leaves no row
    /// selected. The rows are read on a worker: the list keeps what it showed (with a
    /// progress indication once the reading takes a moment) until they are swapped in
    /// and listShown() says so; a failure says failed() and leaves the grid as it was.
    /// A newer listing or search supersedes one still being read.
    void showList(const QString& day, store::ItemFilter filter = store::ItemFilter::All);
    /// Counts the day and writes the summary line of a mode (the full line, or one
    /// count); a value that names no mode keeps the line. The counts are read on the
    /// worker: with the day's list when that list is being read (so rows and counts
    /// agree), on their own otherwise; a search shown keeps its own line. A failure
    /// says failed() and keeps the line.
    void showSummary(const QString& day, SummaryMode mode);
    /// The list and the summary of the window's day narrowed by a filter button.
    void showFiltered(store::ItemFilter filter);
    /// The filter of the day's list last asked for.
    store::ItemFilter filter() const { return m_filter; }
    /// Fits the title column to the grid and lays the summary panel over its footer.
    void layoutInfoPanel();

    /// Lists every stored item whose title holds the text, across all days, newest
    /// first (at most kSearchLimit of them), and says in the summary line how many
    /// were found. Read on a worker as showList's rows are. A blank text leaves the search.
    void showSearch(const QString& text);
    /// True while rows asked for are being read.
    bool isFilling() const;
    /// Selects the row of an item (scrolled into view) once the list being read is
    /// shown, or at once when none is; an item not listed selects nothing.
    void selectItem(long long id);
    /// What the next search looks through; titles unless set.
    void setSearchScope(SearchScope scope) { m_scope = scope; }
    SearchScope searchScope() const { return m_scope; }
    /// The text searched for; "" while a day is listed.
    const QString& searchText() const { return m_searchText; }
    /// Forgets the search, so the next listing is a day's again.
    void leaveSearch();

    /// Words whose items are drawn highlighted in the list.
    void setWatchWords(const QStringList& words);
    /// Sorts the list by a column named as the options file keeps it ("time",
    /// "title", "source", "read"; anything else: the latest stored first).
    void setSort(const QString& column, bool descending);

    /// Opens the first unread item below the selected row (or from the top), marks it
    /// read and selects it; false when the list holds no unread item.
    bool openNextUnread();

    /// The most items a search lists; the summary counts up to kCountLimit.
    static constexpr int kSearchLimit = 2000;
    static constexpr int kCountLimit = 10000;

    /// The autoid of the selected row; throws GridIndexError when no row is selected.
    long long selectedItemId() const;
    /// Shows the row of an item marked as a favourite; an item not listed changes nothing.
    void markFiled(long long id);

    const DayCounts& counts() const { return m_counts; }
    ItemActions& actions() { return *m_actions; }

    // Controls the window and tests reach by name.
    DayGrid* grid;
    QWidget* infoPanel;
    QLabel* infoLabel;
    QToolButton* favouriteFilter;
    QToolButton* importantFilter;
    QToolButton* readFilter;
    QToolButton* unreadFilter;
    QMenu* menu;
    QAction* markUnreadAction;
    QAction* markReadAction;
    QAction* markImportantAction;
    QAction* addToFavouritesAction;
    QAction* keepCopyAction;
    QAction* deleteAction;

signals:
    /// The rows last asked for are in the grid (or could not be read).
    void listShown();
    /// The rows could not be read: the engine's message. The grid keeps what it showed.
    void failed(const QString& message);
    /// The summary line was rewritten: a count of the shown day may have changed.
    void summaryChanged();
    /// The user deleted an item from the list.
    void itemDeleted(long long id);
    /// "保存全文" on a row: its item's page is to be kept.
    void keepCopyRequested(long long id);
    /// The user sorted the list by a header click; column as setSort takes it.
    void sortChanged(const QString& column, bool descending);

private:
    QWidget* buildInfoPanel();
    void buildMenu();

    using Job = std::function<std::function<void()>(store::Database&, const std::function<bool()>&)>;

    void showSearchSummary();
    /// Reads rows on the worker; the job's result swaps them in. listDay names the day
    /// whose list (and counts) the job reads, "" for any other job.
    void fill(Job job, const QString& listDay = {});
    /// Asks again for the fill being read, whose rows may predate a change.
    void readAgain();
    /// Keeps counts read on the worker and writes the line of the summary mode asked for.
    void writeSummary(const DayCounts& counts);
    /// Swaps in rows SortRows put in order for a sort; selects nothing, or the item
    /// selectItem asked for.
    void showRows(std::vector<DayGridModel::Row> rows, int sortedBy, Qt::SortOrder order);
    void filled();

    store::Query m_query;
    DayCounts m_counts;
    QString m_searchText;
    SearchScope m_scope = SearchScope::Titles;
    int m_searchFound = 0;
    int m_searchShown = 0;
    Hooks m_hooks;
    std::unique_ptr<ItemActions> m_actions;
    BackgroundReader* m_reader;
    /// The fill being read, asked again when an action changes an item meanwhile.
    Job m_pendingFill;
    /// The day whose list m_pendingFill reads; "" when it reads something else.
    QString m_pendingListDay;
    /// The summary line written when the counts come.
    SummaryMode m_summaryMode = FullSummary;
    store::ItemFilter m_filter = store::ItemFilter::All;
    bool m_summaryWritten = false;
    long long m_selectWhenShown = -1;
    QProgressBar* m_progress;
    QTimer* m_progressDelay;
};

/// The summary mode that goes with a filter.
SummaryMode SummaryModeOf(store::ItemFilter filter);

} // namespace velmora::daylist
