/*
 * Calendar that marks days holding stored news. On each page change it reads the shown month's
 * total and unread counts on a BackgroundReader worker. The worker's result calls showMarks, which
 * bolds those days, sets their tooltips and updates the selected day's accessible description, and
 * paintCell draws a dot on days with unread items. settled emits marksShown and a failure clears
 * the marks. Without a database, refreshMarks clears the marks and emits marksShown at once.
 */
#include "daylist/news_calendar.h"

#include "daylist/background_reader.h"
#include "store/database.h"
#include "store/statements.h"

#include <QPainter>
#include <QTextCharFormat>

namespace velmora::daylist {

QMap<QDate, DayMark> CountMonth(store::Query& query, int year, int month) {
    query.clear();
    query.add(store::sql::kMonthCounts);
    const QDate first(year, month, 1);
    // All 31 parameters are always bound. For February 2023, p29 to p31 each get 2023-2-28.
    for (int d = 1; d <= 31; ++d) {
        // Months shorter than 31 days repeat their last day; the statement counts it once.
        const QDate day = first.addDays(std::min(d, first.daysInMonth()) - 1);
        query.setParam("p" + std::to_string(d), day.toString(QStringLiteral("yyyy-M-d")).toStdString());
    }
    query.open();
    QMap<QDate, DayMark> marks;
    // Each result row's day text is parsed back with the same format, and QMap::insert replaces an
    // earlier row for the same date.
    for (; !query.eof(); query.next()) {
        const QDate day =
            QDate::fromString(QString::fromStdString(query.fieldAsText("day")), QStringLiteral("yyyy-M-d"));
        marks.insert(
            day, {static_cast<int>(query.fieldAsInteger("total")), static_cast<int>(query.fieldAsInteger("unread"))});
    }
    return marks;
}

NewsCalendar::NewsCalendar(QWidget* parent) : QCalendarWidget(parent), m_reader(new BackgroundReader(this)) {
    setAccessibleName(QStringLiteral("选择新闻日期"));
    // Digits typed into the calendar open its date editor, which misreads the Chinese
    // date format into days thousands of years away; the arrow keys and Page Up/Down
    // pick days and months. No news is older than the web.
    setDateEditEnabled(false);
    setMinimumDate(QDate(1990, 1, 1));
    connect(this, &QCalendarWidget::currentPageChanged, this, &NewsCalendar::refreshMarks);
    // A month whose marks cannot be read shows none; the day list reports the fault.
    connect(m_reader, &BackgroundReader::failed, this, [this] { showMarks({}); });
    connect(m_reader, &BackgroundReader::settled, this, &NewsCalendar::marksShown);
    connect(this, &QCalendarWidget::selectionChanged, this, &NewsCalendar::describeSelection);
}

NewsCalendar::~NewsCalendar() {
    // The worker stops before the marks its result would reach go.
    delete m_reader;
}

void NewsCalendar::setDatabase(store::Database* database) {
    // The reader keeps only the file name, so a null database is remembered here and passes an
    // empty name.
    m_hasDatabase = database != nullptr;
    m_reader->setFile(database ? database->fileName() : std::string());
}

bool NewsCalendar::isReading() const { return m_reader->busy(); }

void NewsCalendar::refreshMarks() {
    if (!m_hasDatabase) {
        showMarks({});
        emit marksShown();
        return;
    }
    const int year = yearShown(), month = monthShown();
    // year and month are captured by value, so the month read is the one shown when the request
    // was made. The map travels to the result through a shared pointer and is moved out when the
    // result runs.
    m_reader->request([this, year, month](store::Database& db, const std::function<bool()>&) {
        store::Query query(&db);
        auto marks = std::make_shared<QMap<QDate, DayMark>>(CountMonth(query, year, month));
        return std::function<void()>([this, marks] { showMarks(std::move(*marks)); });
    });
}

void NewsCalendar::showMarks(QMap<QDate, DayMark> marks) {
    // Days that lose their mark have their format reset to the default. Days still marked are
    // overwritten in the next loop.
    for (auto it = m_marks.cbegin(); it != m_marks.cend(); ++it)
        if (!marks.contains(it.key()))
            setDateTextFormat(it.key(), QTextCharFormat());
    m_marks = std::move(marks);
    for (auto it = m_marks.cbegin(); it != m_marks.cend(); ++it) {
        QTextCharFormat format;
        format.setFontWeight(QFont::Bold);
        // markText reads m_marks, so this runs only after the new map is in place.
        format.setToolTip(markText(it.key()));
        setDateTextFormat(it.key(), format);
    }
    // The accessible description is refreshed because the selected day's counts may have changed
    // without the selection changing.
    describeSelection();
    updateCells();
}

QString NewsCalendar::markText(const QDate& date) const {
    const auto it = m_marks.constFind(date);
    if (it == m_marks.cend())
        return {};
    return QStringLiteral("共 %1 条，未读 %2 条").arg(it->total).arg(it->unread);
}

void NewsCalendar::describeSelection() {
    const QDate day = selectedDate();
    const QString counts = markText(day);
    setAccessibleDescription(day.toString(QStringLiteral("yyyy年M月d日")) +
                             (counts.isEmpty() ? QStringLiteral("：没有新闻") : QStringLiteral("：") + counts));
}

void NewsCalendar::paintCell(QPainter* painter, const QRect& rect, QDate date) const {
    QCalendarWidget::paintCell(painter, rect, date);
    const auto it = m_marks.constFind(date);
    // Days with no mark, or with a mark but no unread items, keep the default cell.
    if (it == m_marks.cend() || it->unread == 0)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0, 102, 204));
    // The radius is a tenth of the cell height, at least 2. A 30-pixel cell gives 3, centred 5
    // pixels in from the top-right corner.
    const int r = std::max(2, rect.height() / 10);
    painter->drawEllipse(QPoint(rect.right() - r - 2, rect.top() + r + 2), r, r);
    painter->restore();
}

} // namespace velmora::daylist
