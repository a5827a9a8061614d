/*
 * Counts one day's items through a shared query and turns the counts into the rich-text summary
 * line. count runs one statement with the day bound as "p1" and reads its single "rec" field.
 * CountDay calls it four times in a fixed order, and SummaryLine formats the result by mode.
 */
#include "daylist/day_summary.h"

#include "store/query.h"
#include "store/statements.h"

namespace velmora::daylist {
namespace {

// The query is cleared first so the new statement text replaces the previous one instead of adding
// to it. The engine's integer is narrowed to int.
int count(store::Query& query, const char* statement, const QString& day) {
    query.clear();
    query.add(statement);
    query.setParam("p1", day.toStdString());
    query.open();
    return static_cast<int>(query.fieldAsInteger("rec"));
}

} // namespace

// The statements run one after another with no rollback, so a throw from the third leaves unread
// and total updated and the other two fields as they were.
void CountDay(store::Query& query, const QString& day, DayCounts& counts) {
    counts.unread = count(query, store::sql::kDayUnreadCount, day);
    counts.total = count(query, store::sql::kDayTotalCount, day);
    counts.important = count(query, store::sql::kDayImportantCount, day);
    counts.favourite = count(query, store::sql::kDayFavouriteCount, day);
}

QString SummaryLine(const QString& currentDate, const DayCounts& c, SummaryMode mode) {
    const QString head = QStringLiteral("【<B>") + currentDate;
    // Read is derived rather than counted: total 12 and unread 5 give 7 read.
    const int read = c.total - c.unread;
    switch (mode) {
    // The full line shows all five numbers in bold, and every number but the unread count gets its
    // own colour.
    case FullSummary:
        return head + QStringLiteral("</B>】日共有新闻：") + QStringLiteral("<B><FONT color=\"#0000FF\">") +
               QString::number(c.total) + QStringLiteral("</FONT></B>条；其中未读：") + QStringLiteral("<B>") +
               QString::number(c.unread) + QStringLiteral("</B>条；已读：") +
               QStringLiteral("<B><FONT color=\"#008080\">") + QString::number(read) +
               QStringLiteral("</FONT></B>条；重点关注：") + QStringLiteral("<B><FONT color=\"#800000\">") +
               QString::number(c.important) + QStringLiteral("</FONT></B>条;已收藏：") +
               QStringLiteral("<B><FONT color=\"#008000\">") + QString::number(c.favourite) +
               QStringLiteral("</FONT></B>条");
    case UnreadOnly:
        return head + QStringLiteral("</B>】日共有未读新闻：<B>") + QString::number(c.unread) +
               QStringLiteral("</B>条");
    case ReadOnly:
        return head + QStringLiteral("</B>】日共有已读新闻：<B><FONT color=\"#008080\">") + QString::number(read) +
               QStringLiteral("</FONT></B>条");
    case ImportantOnly:
        return head + QStringLiteral("</B>】日共有重点新闻：<B><FONT color=\"#800000\">") +
               QString::number(c.important) + QStringLiteral("</FONT></B>条");
    case FavouriteOnly:
        return head + QStringLiteral("</B>】日共有收藏新闻：<B><FONT color=\"#008000\">") +
               QString::number(c.favourite) + QStringLiteral("</FONT></B>条");
    // Any other value, such as -2 or 4 cast to SummaryMode, yields a null QString.
    default: return {};
    }
}

} // namespace velmora::daylist
