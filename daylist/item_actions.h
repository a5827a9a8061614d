#pragma once

#include <QString>

#include <functional>

namespace velmora::store {
class Query;
}
namespace velmora::ui {
class Prompts;
}

namespace velmora::daylist {

class DayGrid;

/// What the actions need from the rest of the program.
struct ItemActionHooks {
    /// Opens an address in a new article window; may throw.
    std::function<void(const QString&)> openArticle;
    /// Rewrites the summary line in full for the shown day.
    std::function<void()> refreshSummary;
    /// What the actions ask and say through; outlives the actions.
    ui::Prompts* prompts = nullptr;
    /// An item was deleted and its row removed; may be empty.
    std::function<void(long long id)> deleted = {};
};

/// Marking, deleting and opening one row of the day list. Each changes the row's
/// cells and the item's row in the database, then rewrites the summary line; none
/// rebuilds the list. Errors (no row selected: GridIndexError; a failing statement:
/// StoreError) pass to the caller before anything further changes.
class ItemActions {
public:
    ItemActions(DayGrid& grid, store::Query& query, ItemActionHooks hooks);

    void markUnread();
    void markRead();
    void markImportant();
    void addToFavourites();
    /// Asks "确定删除吗？"; on Yes soft-deletes the selected item and removes its row.
    void deleteSelected();
    /// Opens a row's link, shows its title regular and stores it read when it was unread.
    void open(int row);
    /// Opens an item known by its id and link (a link of the start page) as open
    /// does its row: the row, when the list shows the item, changes with it.
    void openItem(long long id, const QString& link);

private:
    enum class TitleStyle { Keep, Bold, Regular };
    /// Sets a cell of the selected row, the title's style, then the statement.
    void mark(int column, int value, TitleStyle style, const char* statement);
    void run(const char* statement, long long id);
    long long idOf(int row) const;
    /// What open and openItem do; row is -1 when the list does not show the item.
    void openItemAt(long long id, const QString& link, int row);

    DayGrid& m_grid;
    store::Query& m_query;
    ItemActionHooks m_hooks;
};

} // namespace velmora::daylist
