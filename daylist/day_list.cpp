#include "daylist/day_list.h"

#include "daylist/day_grid.h"
#include "store/query.h"
#include "store/statements.h"

#include <QDateTime>
#include <QLocale>

namespace velmora::daylist {

QString DisplayDate(const QString& stored) {
    const QLocale locale;
    if (stored.size() > 10) {
        const QDateTime dt = QDateTime::fromString(stored, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (dt.isValid()) {
            if (dt.time() == QTime(0, 0))
                return locale.toString(dt.date(), QLocale::ShortFormat);
            return locale.toString(dt.date(), QLocale::ShortFormat) + QLatin1Char(' ') + stored.mid(11, 8);
        }
    }
    const QDate d = QDate::fromString(stored.left(10), QStringLiteral("yyyy-MM-dd"));
    return d.isValid() ? locale.toString(d, QLocale::ShortFormat) : QString();
}

void FillDayList(store::Query& query, DayGrid& grid, const QString& day, store::ItemFilter filter) {
    using store::ItemFilter;
    query.clear();
    switch (filter) {
    case ItemFilter::Favourite:
    case ItemFilter::Important:
        query.add(store::sql::kDayItemsByFlag);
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
    FillRows(query, grid);
}

void FillRows(store::Query& query, DayGrid& grid) {
    std::vector<DayGridModel::Row> rows;
    rows.reserve(static_cast<size_t>(query.recordCount()));
    for (; !query.eof(); query.next()) {
        DayGridModel::Row row;
        const auto readed = query.fieldAsInteger("readed");
        row[ColRead].value = static_cast<int>(readed);
        row[ColFlag].value = static_cast<int>(query.fieldAsInteger("flag"));
        row[ColTitle].bold = readed == store::Unread;
        row[ColTitle].value = QString::fromStdString(query.fieldAsText("title"));
        const QString stored = QString::fromStdString(query.fieldAsText("pubdate"));
        row[ColTime].value = DisplayDate(stored);
        row[ColTime].key = stored;
        row[ColSerial].key = static_cast<int>(rows.size());
        if (!query.fieldIsNull("source"))
            row[ColSource].value = QString::fromStdString(query.fieldAsText("source"));
        row[ColId].value = QString::number(query.fieldAsInteger("autoid"));
        row[ColLink].value = QString::fromStdString(query.fieldAsText("link"));
        rows.push_back(std::move(row));
    }
    query.first();
    grid.model()->setRows(std::move(rows));
    grid.selectRow(-1);
}

void LayoutInfoPanel(DayGrid& grid, QWidget& infoPanel) {
    grid.setColumnWidth(ColTitle, grid.width() - 415);
    int width = 0;
    for (int c = ColSerial; c <= ColSource; ++c)
        width += grid.columnWidth(c);
    infoPanel.setGeometry(grid.x() - 2, grid.height() - 20, width, infoPanel.height());
    infoPanel.raise();
}

} // namespace velmora::daylist
