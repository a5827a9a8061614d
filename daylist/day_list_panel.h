#pragma once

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
class QToolButton;

namespace velmora::store {
class Database;
}

namespace velmora::daylist {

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
        std::function<bool(const QString&)> confirm;     ///< Yes/No question; true for Yes
        std::function<void(const QString&)> message;     ///< plain message box
        std::function<QString()> currentDate;            ///< the day the window shows
    };

    explicit DayListPanel(QWidget* parent = nullptr);
    ~DayListPanel() override;

    void setHooks(Hooks hooks);
    /// The news database the panel's query runs on; the caller keeps it open.
    void setDatabase(store::Database* database);

    /// Lists a day's items with at most one filter, newest first; leaves no row
    /// selected. Throws StoreError and then leaves the grid as it was.
    void showList(const QString& day, store::ItemFilter filter = store::ItemFilter::All);
    /// Counts the day and writes the summary line of a mode (the full line, or one
    /// count); a value that names no mode keeps the line. Throws StoreError.
    void showSummary(const QString& day, SummaryMode mode);
    /// The list and the summary of the window's day narrowed by a filter button.
    void showFiltered(store::ItemFilter filter);
    /// Fits the title column to the grid and lays the summary panel over its footer.
    void layoutInfoPanel();

    /// Lists every stored item whose title holds the text, across all days, newest
    /// first (at most kSearchLimit of them), and says in the summary line how many
    /// were found. A blank text leaves the search. Throws StoreError.
    void showSearch(const QString& text);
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
    /// The summary line was rewritten: a count of the shown day may have changed.
    void summaryChanged();
    /// "保存全文" on a row: its item's page is to be kept.
    void keepCopyRequested(long long id);
    /// The user sorted the list by a header click; column as setSort takes it.
    void sortChanged(const QString& column, bool descending);

private:
    QWidget* buildInfoPanel();
    void buildMenu();

    void showSearchSummary();
    /// Fills the grid with the title hits and the kept copies' hits, each copy hit
    /// with its passage as the title's tooltip; returns how many were found.
    int fillFullTextHits(const std::string& utf8);

    store::Query m_query;
    DayCounts m_counts;
    QString m_searchText;
    SearchScope m_scope = SearchScope::Titles;
    int m_searchFound = 0;
    int m_searchShown = 0;
    Hooks m_hooks;
    std::unique_ptr<ItemActions> m_actions;
};

/// The summary mode that goes with a filter.
SummaryMode SummaryModeOf(store::ItemFilter filter);

} // namespace velmora::daylist
