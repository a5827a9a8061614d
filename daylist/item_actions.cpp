#include "item_actions.h"

#include "database.h"
#include "day_grid.h"
#include "statements.h"

namespace velmora::daylist {

ItemActions::ItemActions(DayGrid& grid, store::Query& query, ItemActionHooks hooks)
    : m_grid(grid), m_query(query), m_hooks(std::move(hooks)) {}

void ItemActions::run(const char* statement, int row) {
    m_query.clear();
    m_query.add(statement);
    m_query.setParam("p1", m_grid.model()->cellInt(ColId, row));
    m_query.execute();
}

void ItemActions::markUnread() {
    const int row = m_grid.selectedRow();
    DayGridModel& cells = *m_grid.model();
    cells.setCellInt(ColRead, row, 0);
    cells.setCellBold(ColTitle, row, true);
    run(store::sql::kMarkUnread, row);
    m_hooks.refreshSummary();
}

void ItemActions::markRead() {
    const int row = m_grid.selectedRow();
    DayGridModel& cells = *m_grid.model();
    cells.setCellInt(ColRead, row, 1);
    cells.setCellBold(ColTitle, row, false);
    run(store::sql::kMarkRead, row);
    m_hooks.refreshSummary();
}

void ItemActions::markImportant() {
    const int row = m_grid.selectedRow();
    m_grid.model()->setCellInt(ColFlag, row, 2);
    run(store::sql::kMarkImportant, row);
    m_hooks.refreshSummary();
}

void ItemActions::addToFavourites() {
    const int row = m_grid.selectedRow();
    m_grid.model()->setCellInt(ColFlag, row, 3);
    run(store::sql::kMarkFavourite, row);
    m_hooks.refreshSummary();
}

void ItemActions::deleteSelected() {
    if (m_hooks.confirm(QStringLiteral("确定删除吗？"))) {
        const int row = m_grid.selectedRow();
        run(store::sql::kMarkDeleted, row);
        m_grid.removeRow(row);
    }
    m_hooks.refreshSummary();
}

void ItemActions::open(int row) {
    try {
        m_hooks.openArticle(m_grid.model()->cellText(ColLink, row));
    } catch (...) {
        m_hooks.message(QStringLiteral("error"));
    }
    DayGridModel& cells = *m_grid.model();
    cells.setCellBold(ColTitle, row, false);
    if (cells.cellInt(ColRead, row) == 0) {
        cells.setCellInt(ColRead, row, 1);
        run(store::sql::kMarkRead, row);
    }
    m_hooks.refreshSummary();
}

} // namespace velmora::daylist
