#pragma once

#include "store/query.h"

#include <QCalendarWidget>
#include <QMap>

namespace velmora::store {
class Database;
}

namespace velmora::daylist {

/// Items and unread items stored for one day.
struct DayMark {
    int total = 0;
    int unread = 0;
};

/// The counts of every day of a month that has items, read in one statement.
/// Throws StoreError.
QMap<QDate, DayMark> CountMonth(store::Query& query, int year, int month);

/// The month calendar that shows where the news is: days that hold items are bold,
/// days with unread items carry a dot, and each marked day tells its counts as a
/// tooltip and to screen readers.
class NewsCalendar : public QCalendarWidget {
    Q_OBJECT
public:
    explicit NewsCalendar(QWidget* parent = nullptr);

    /// The news database the marks are read from; the caller keeps it open.
    void setDatabase(store::Database* database);
    /// Reads the marks of the month shown again. Throws StoreError.
    void refreshMarks();

    /// The marks of the month shown.
    const QMap<QDate, DayMark>& marks() const { return m_marks; }
    /// "共 N 条，未读 M 条" for a marked day, "" for another.
    QString markText(const QDate& date) const;

protected:
    void paintCell(QPainter* painter, const QRect& rect, QDate date) const override;

private:
    void describeSelection();

    store::Query m_query;
    QMap<QDate, DayMark> m_marks;
};

} // namespace velmora::daylist
