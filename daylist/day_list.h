#pragma once

#include "daylist/day_grid_model.h"
#include "store/item_codes.h"

#include <QString>

#include <functional>
#include <vector>

class QWidget;

namespace velmora::store {
class Query;
}

namespace velmora::daylist {

class DayGrid;

/// Lists a day's items into the grid, newest first: read and flag pictures, the
/// title (bold while unread), time, source, and in the hidden columns the autoid
/// and link, narrowed by the filter. Throws StoreError and then leaves the grid as
/// it was. Leaves no row selected.
void FillDayList(store::Query& query, DayGrid& grid, const QString& day,
                 store::ItemFilter filter = store::ItemFilter::All);

/// Opens the statement of a day's items narrowed by a filter on the query. Throws StoreError.
void OpenDayItems(store::Query& query, const QString& day, store::ItemFilter filter = store::ItemFilter::All);

/// The grid rows of an open query of news rows, in its order, each with its place in
/// that order; stops early (the rows so far) once cancelled says so. Needs no widget,
/// so a worker can read them.
std::vector<DayGridModel::Row> ReadRows(store::Query& query, const std::function<bool()>& cancelled = {});

/// The grid row of the query's current news row.
DayGridModel::Row RowAt(const store::Query& query);

/// Fills the grid with the rows of an open query of news rows, in its order; leaves
/// no row selected.
void FillRows(store::Query& query, DayGrid& grid);

/// A stored date as the user's locale writes it: the short date, and the time of
/// day as stored (seconds included) when it is not midnight. "" for a value that
/// is no stored date.
QString DisplayDate(const QString& stored);

/// Fits the title column to the grid (its width less the other columns and the scroll bar, at least 8) and lays the
/// summary panel over the grid's footer, as wide as the shown columns.
void LayoutInfoPanel(DayGrid& grid, QWidget& infoPanel);

} // namespace velmora::daylist
