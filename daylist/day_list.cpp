/*
 * Turns the rows of a store query into day-grid rows and formats stored date-time text for
 * display. OpenDayItems picks one of three statements by filter, binding p1 to the day and p2 to
 * the filter's code. ReadRows walks the open query, builds each row with RowAt, tags it with its
 * place in the query's order, and then rewinds the query. FillDayList and FillRows put those rows
 * into the grid's model, while ReadRows on its own touches no widget. LayoutInfoPanel sizes the
 * title column and places the summary panel over the grid's foot.
 */
#include "daylist/day_list.h"

#include "daylist/day_grid.h"
#include "store/query.h"
#include "store/statements.h"

#include <QDate>
#include <QLocale>
#include <QTime>

namespace velmora::daylist {

namespace {

// The number written by the n digits at from, or -1 when one of them is no digit.
int digitsAt(const QString& s, int from, int n) {
    // Callers check the length first; for s holding "12:07:59", digitsAt(s, 3, 2) reads '0' and
    // '7' and returns 7.
    int value = 0;
    for (int i = from; i < from + n; ++i) {
        const char16_t c = s[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

} // namespace

QString DisplayDate(const QString& stored) {
    // Only the yyyy-MM-dd shape is accepted. Shorter text or other separators return "", and so
    // does a non-digit, because digitsAt gives -1 and the QDate is then invalid.
    if (stored.size() < 10 || stored[4] != QLatin1Char('-') || stored[7] != QLatin1Char('-'))
        return {};
    const QDate date(digitsAt(stored, 0, 4), digitsAt(stored, 5, 2), digitsAt(stored, 8, 2));
    if (!date.isValid())
        return {};
    // A day's list holds one date thousands of times: the locale writes it once.
    thread_local QDate lastDate;
    thread_local QLocale lastLocale;
    thread_local QString lastText;
    const QLocale locale;
    // The cache is per thread, so threads formatting rows never share it; comparing the locale as
    // well makes a change of default locale rewrite the text.
    if (date != lastDate || locale != lastLocale) {
        lastText = locale.toString(date, QLocale::ShortFormat);
        lastDate = date;
        lastLocale = locale;
    }
    // The time is added only for the exact 19-character form with ' ' and ':' separators; an
    // invalid time or 00:00:00 leaves just the date.
    if (stored.size() == 19 && stored[10] == QLatin1Char(' ') && stored[13] == QLatin1Char(':') &&
        stored[16] == QLatin1Char(':')) {
        const QTime time(digitsAt(stored, 11, 2), digitsAt(stored, 14, 2), digitsAt(stored, 17, 2));
        if (time.isValid() && time != QTime(0, 0))
            return lastText + QLatin1Char(' ') + stored.mid(11, 8);
    }
    return lastText;
}

void FillDayList(store::Query& query, DayGrid& grid, const QString& day, store::ItemFilter filter) {
    OpenDayItems(query, day, filter);
    FillRows(query, grid);
}

void OpenDayItems(store::Query& query, const QString& day, store::ItemFilter filter) {
    using store::ItemFilter;
    query.clear();
    switch (filter) {
    case ItemFilter::Favourite:
    case ItemFilter::Important:
        query.add(store::sql::kDayItemsByFlag);
        // p2 carries the flag or read code the chosen statement filters by; the All statement
        // binds no p2.
        query.setParam("p2", filter == ItemFilter::Favourite ? store::Favourite : store::Important);
        break;
    case ItemFilter::Read:
    case ItemFilter::Unread:
        query.add(store::sql::kDayItemsByRead);
        query.setParam("p2", filter == ItemFilter::Read ? store::Read : store::Unread);
        break;
    case ItemFilter::All: query.add(store::sql::kDayItems); break;
    }
    query.setParam("p1", day.toStdString());
    query.open();
}

namespace {

// Where a news row's fields are in the query's result, looked up once for all its rows.
struct NewsColumns {
    // Field positions are looked up once by name so RowAt reads each row by index.
    explicit NewsColumns(const store::Query& query)
        : readed(query.fieldIndex("readed")), flag(query.fieldIndex("flag")), title(query.fieldIndex("title")),
          pubdate(query.fieldIndex("pubdate")), source(query.fieldIndex("source")), autoid(query.fieldIndex("autoid")),
          link(query.fieldIndex("link")) {}
    int readed, flag, title, pubdate, source, autoid, link;
};

DayGridModel::Row RowAt(const store::Query& query, const NewsColumns& at) {
    DayGridModel::Row row;
    const auto readed = query.fieldAsInteger(at.readed);
    row[ColRead].value = static_cast<int>(readed);
    row[ColFlag].value = static_cast<int>(query.fieldAsInteger(at.flag));
    // Only the title is bold, and only while the read code is Unread.
    row[ColTitle].bold = readed == store::Unread;
    row[ColTitle].value = QString::fromStdString(query.fieldAsText(at.title));
    const QString stored = QString::fromStdString(query.fieldAsText(at.pubdate));
    row[ColTime].value = DisplayDate(stored);
    // The cell shows the locale text but sorts by the stored string, whose fixed yyyy-MM-dd
    // HH:mm:ss layout orders by time.
    row[ColTime].key = stored;
    // A null source leaves the cell's QVariant empty rather than holding an empty string.
    if (!query.fieldIsNull(at.source))
        row[ColSource].value = QString::fromStdString(query.fieldAsText(at.source));
    row[ColId].value = QString::number(query.fieldAsInteger(at.autoid));
    row[ColLink].value = QString::fromStdString(query.fieldAsText(at.link));
    return row;
}

} // namespace

DayGridModel::Row RowAt(const store::Query& query) { return RowAt(query, NewsColumns(query)); }

std::vector<DayGridModel::Row> ReadRows(store::Query& query, const std::function<bool()>& cancelled) {
    std::vector<DayGridModel::Row> rows;
    // recordCount only sizes the reservation; an empty result returns at once without looking up
    // any fields.
    rows.reserve(static_cast<size_t>(query.recordCount()));
    if (query.eof())
        return rows;
    const NewsColumns at(query);
    for (; !query.eof(); query.next()) {
        // cancelled is asked only every 1024 rows (at 0, 1024, 2048…) to keep the check cheap; a
        // cancel returns the rows read so far.
        if (cancelled && rows.size() % 1024 == 0 && cancelled())
            break;
        rows.push_back(RowAt(query, at));
        // ColSerial's key records the query position, 0 for the first row, which stands for the
        // stored order when sorting.
        rows.back()[ColSerial].key = static_cast<int>(rows.size() - 1);
    }
    // Rewound so callers can walk the query again.
    query.first();
    return rows;
}

void FillRows(store::Query& query, DayGrid& grid) {
    grid.model()->setRows(ReadRows(query));
    // -1 clears the selection.
    grid.selectRow(-1);
}

namespace {

// The grid's width that is not the title's: the other shown columns (390 px) and the
// vertical scroll bar with the frame (25 px), so the title fills the rest and no
// horizontal scroll bar appears.
constexpr int kBesideTitle = 415;

} // namespace

void LayoutInfoPanel(DayGrid& grid, QWidget& infoPanel) {
    // The title takes what the other columns leave: an 800 px grid gives a 385 px title.
    grid.setColumnWidth(ColTitle, grid.width() - kBesideTitle);
    int width = 0;
    // Summing ColSerial through ColSource gives the width of the shown columns, which the panel
    // spans.
    for (int c = ColSerial; c <= ColSource; ++c)
        width += grid.columnWidth(c);
    // Placed 2 px left of the grid and 20 px above its bottom, then raised so it draws over the
    // grid.
    infoPanel.setGeometry(grid.x() - 2, grid.height() - 20, width, infoPanel.height());
    infoPanel.raise();
}

} // namespace velmora::daylist
