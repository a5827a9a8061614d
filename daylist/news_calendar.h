#pragma once

#include "store/query.h"

#include <QCalendarWidget>
#include <QMap>

namespace velmora::store {
class Database;
}

namespace velmora::daylist {

class BackgroundReader;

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
    ~NewsCalendar() override;

    /// The news database whose file the marks are read from; the caller keeps it open.
    void setDatabase(store::Database* database);
    /// Reads the marks of the month shown again, on a worker; marksShown() says when
    /// they are drawn. A month whose marks cannot be read shows none.
    void refreshMarks();
    /// True while marks asked for are being read.
    bool isReading() const;

    /// The marks of the month shown.
    const QMap<QDate, DayMark>& marks() const { return m_marks; }
    /// "共 N 条，未读 M 条" for a marked day, "" for another.
    QString markText(const QDate& date) const;

signals:
    /// The marks last asked for are drawn.
    void marksShown();

protected:
    void paintCell(QPainter* painter, const QRect& rect, QDate date) const override;

private:
    void describeSelection();
    void showMarks(QMap<QDate, DayMark> marks);

    BackgroundReader* m_reader;
    bool m_hasDatabase = false;
    QMap<QDate, DayMark> m_marks;
};

} // namespace velmora::daylist
