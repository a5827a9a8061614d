#pragma once

#include <QString>

namespace velmora::store {
class Query;
}

namespace velmora::daylist {

/// The day's counts; the read count is always total less unread.
struct DayCounts {
    int total = 0;
    int unread = 0;
    int important = 0;
    int favourite = 0;
};

/// Summary modes: the full line, or one count as the filter buttons show it. The
/// numbers are the ones the window's handlers have always been given.
enum SummaryMode : int { FullSummary = -1, UnreadOnly = 0, ReadOnly = 1, ImportantOnly = 2, FavouriteOnly = 3 };

/// Counts a day's items not deleted: unread, total, important, favourite, in that
/// order. Throws StoreError; counts read before the failure keep their new values.
void CountDay(store::Query& query, const QString& day, DayCounts& counts);

/// The rich-text summary line of a mode; a null string for a value that names no mode.
QString SummaryLine(const QString& currentDate, const DayCounts& counts, SummaryMode mode);

} // namespace velmora::daylist
