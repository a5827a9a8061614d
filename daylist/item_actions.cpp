/*
 * Applies one-row actions to the day grid and the database through a query shared with the panel.
 * Each action changes the grid model's cells first, then runs a statement keyed by the item's id,
 * then calls refreshSummary. The id is read from the row's ColId cell text. open and openItem both
 * end in openItemAt, which also handles an item the list does not show.
 */
#include "daylist/item_actions.h"

#include "daylist/day_grid.h"
#include "store/query.h"
#include "store/statements.h"
#include "ui_common/prompts.h"

namespace velmora::daylist {

ItemActions::ItemActions(DayGrid& grid, store::Query& query, ItemActionHooks hooks)
    : m_grid(grid), m_query(query), m_hooks(std::move(hooks)) {}

// QString::toLongLong gives 0 for text that is not a number, so such a row acts on id 0.
long long ItemActions::idOf(int row) const { return m_grid.model()->cellText(ColId, row).toLongLong(); }

// The id is bound as a 64-bit "p1"; no result is read.
void ItemActions::run(const char* statement, long long id) {
    m_query.clear();
    m_query.add(statement);
    m_query.setParam("p1", static_cast<std::int64_t>(id));
    m_query.execute();
}

// The cells change before the statement runs, so a failing statement leaves the grid showing the
// new value and skips refreshSummary.
void ItemActions::mark(int column, int value, TitleStyle style, const char* statement) {
    const int row = m_grid.selectedRow();
    DayGridModel& cells = *m_grid.model();
    cells.setCellInt(column, row, value);
    if (style != TitleStyle::Keep)
        cells.setCellBold(ColTitle, row, style == TitleStyle::Bold);
    run(statement, idOf(row));
    m_hooks.refreshSummary();
}

void ItemActions::markUnread() { mark(ColRead, 0, TitleStyle::Bold, store::sql::kMarkUnread); }
void ItemActions::markRead() { mark(ColRead, 1, TitleStyle::Regular, store::sql::kMarkRead); }
// Important and favourite both write the same ColFlag cell (2 and 3), so the row shows whichever
// was set last.
void ItemActions::markImportant() { mark(ColFlag, 2, TitleStyle::Keep, store::sql::kMarkImportant); }
void ItemActions::addToFavourites() { mark(ColFlag, 3, TitleStyle::Keep, store::sql::kMarkFavourite); }

void ItemActions::deleteSelected() {
    // refreshSummary below runs even when the user declines.
    if (m_hooks.prompts->confirm(QStringLiteral("确定删除吗？"))) {
        const int row = m_grid.selectedRow();
        const long long id = idOf(row);
        run(store::sql::kMarkDeleted, id);
        // The row is removed only after the statement succeeded, and its id is taken beforehand
        // because removal shifts the rows.
        m_grid.removeRow(row);
        if (m_hooks.deleted)
            m_hooks.deleted(id);
    }
    m_hooks.refreshSummary();
}

void ItemActions::open(int row) { openItemAt(idOf(row), m_grid.model()->cellText(ColLink, row), row); }

void ItemActions::openItem(long long id, const QString& link) {
    // Searches from the last row upward, ending at -1 when no row holds the id.
    int row = m_grid.model()->rowCount() - 1;
    while (row >= 0 && idOf(row) != id)
        --row;
    openItemAt(id, link, row);
}

void ItemActions::openItemAt(long long id, const QString& link, int row) {
    // Any exception from opening is reported and swallowed, so the item is still stored read.
    try {
        // An item stored without a link (its listing gave none) opens nothing.
        if (!link.trimmed().isEmpty())
            m_hooks.openArticle(link);
    } catch (...) {
        m_hooks.prompts->message(QStringLiteral("error"));
    }
    DayGridModel& cells = *m_grid.model();
    if (row >= 0)
        cells.setCellBold(ColTitle, row, false);
    // An item the list does not show may be unread all the same.
    if (row < 0 || cells.cellInt(ColRead, row) == 0) {
        if (row >= 0)
            cells.setCellInt(ColRead, row, 1);
        run(store::sql::kMarkRead, id);
    }
    m_hooks.refreshSummary();
}

} // namespace velmora::daylist
