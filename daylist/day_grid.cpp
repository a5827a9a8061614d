/*
 * Builds the day list widget: a DayGridView over a DayGridModel with a painted footer row under
 * it, laid out without margins or spacing. The footer follows the header's section positions and
 * shows each column's footer hint as a tooltip. Header clicks go through sortByHeader, which works
 * out the new column and order and calls setSort. setSort sorts the model, updates the header
 * arrow and scrolls the selected row back into view. Free functions map the sortable columns to
 * the names the options file keeps.
 */
#include "daylist/day_grid.h"

#include "daylist/day_grid_model.h"
#include "daylist/day_grid_view.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>

namespace velmora::daylist {
namespace {

// The footer row under the grid: empty cells that follow the columns, with hints.
class GridFooter : public QWidget {
public:
    GridFooter(QHeaderView* header, QWidget* parent) : QWidget(parent), m_header(header) {
        setFixedHeight(kRowHeight);
        // Repaints whenever a column is resized or the header's geometry changes, so the footer's
        // lines stay under the column borders.
        connect(header, &QHeaderView::sectionResized, this, qOverload<>(&QWidget::update));
        connect(header, &QHeaderView::geometriesChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), palette().window());
        p.setPen(kGridLine.darker(115));
        p.drawLine(rect().topLeft(), rect().topRight());
        for (int c = 0; c < ColumnCount; ++c) {
            if (m_header->isSectionHidden(c))
                continue;
            // Each divider is drawn at a column's right edge in viewport coordinates, so it moves
            // with horizontal scrolling.
            const int x = m_header->sectionViewportPosition(c) + m_header->sectionSize(c) + 1;
            p.drawLine(x, 0, x, height());
        }
    }
    bool event(QEvent* e) override {
        // A column with a hint shows it, any other place hides the tooltip, and returning true
        // keeps the default tooltip handling from running.
        if (e->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(e);
            // Past the last column logicalIndexAt gives -1, which hides the tooltip.
            const int c = m_header->logicalIndexAt(help->pos().x() - 1);
            if (c >= 0 && ColumnSpecOf(c).footerHint)
                QToolTip::showText(help->globalPos(), QString::fromUtf8(ColumnSpecOf(c).footerHint), this);
            else
                QToolTip::hideText();
            return true;
        }
        return QWidget::event(e);
    }

private:
    QHeaderView* m_header;
};

} // namespace

DayGrid::DayGrid(QWidget* parent) : QWidget(parent), m_model(new DayGridModel(this)), m_view(new DayGridView(this)) {
    m_view->setModel(m_model);
    // Widths and visibility come from the column table, which hides the id and link columns.
    for (int c = 0; c < ColumnCount; ++c) {
        m_view->setColumnWidth(c, ColumnSpecOf(c).width);
        m_view->setColumnHidden(c, !ColumnSpecOf(c).shown);
    }
    // The read and flag picture columns get fixed widths, so the user cannot resize them.
    m_view->horizontalHeader()->setSectionResizeMode(ColRead, QHeaderView::Fixed);
    m_view->horizontalHeader()->setSectionResizeMode(ColFlag, QHeaderView::Fixed);
    m_footer = new GridFooter(m_view->horizontalHeader(), this);
    // Header clicks are routed to sortByHeader, so the model sorts by the rules below.
    connect(m_view->horizontalHeader(), &QHeaderView::sectionClicked, this, &DayGrid::sortByHeader);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_view);
    layout->addWidget(m_footer);
}

int DayGrid::selectedRow() const {
    const QModelIndexList rows = m_view->selectionModel()->selectedRows();
    // With several rows selected, the first one the selection model lists is returned.
    return rows.isEmpty() ? -1 : rows.first().row();
}

void DayGrid::selectRow(int row) {
    // An out-of-range row, -1 included, clears both the selection and the current index.
    if (row < 0 || row >= m_model->rowCount()) {
        m_view->clearSelection();
        m_view->setCurrentIndex({});
        return;
    }
    m_view->selectRow(row);
}

void DayGrid::removeRow(int row) {
    // The selection is read before the removal. With 5 rows and row 4 selected, removing any row
    // leaves 4 rows and moves the selection to row 3; with row 1 selected, index 1 stays selected.
    const int selected = selectedRow();
    m_model->removeRowAt(row);
    const int count = m_model->rowCount();
    // With nothing selected, nothing is selected afterwards.
    if (selected < 0)
        return;
    selectRow(selected < count ? selected : count - 1);
}

void DayGrid::clearRows() {
    // Setting no rows resets the model; selectRow(-1) then clears the current index too.
    m_model->setRows({});
    selectRow(-1);
}

void DayGrid::sortByHeader(int column) {
    if (!DayGridModel::isSortable(column)) {
        // The serial column stands for the stored order; the marks' column sorts by
        // nothing, so a click there leaves the user's sort as it is.
        if (column != ColSerial || m_model->sortColumn() < 0) {
            // The header moved its arrow to the clicked column before saying so.
            if (m_model->sortColumn() >= 0)
                m_view->horizontalHeader()->setSortIndicator(m_model->sortColumn(), m_model->sortOrder());
            return;
        }
        column = -1;
    }
    // Clicking Title once sorts ascending, again gives descending, and a third time ascending;
    // column -1 always gives ascending, because the model's sort column is then still a real
    // column.
    const Qt::SortOrder order = column == m_model->sortColumn() && m_model->sortOrder() == Qt::AscendingOrder
                                    ? Qt::DescendingOrder
                                    : Qt::AscendingOrder;
    setSort(column, order);
    // Emitted with the model's own column and order, which sort may have normalized.
    emit sortChanged(m_model->sortColumn(), m_model->sortOrder());
}

void DayGrid::setSort(int column, Qt::SortOrder order) {
    m_model->sort(column, order);
    QHeaderView* header = m_view->horizontalHeader();
    // The arrow is hidden in the stored order, since no column sorts.
    header->setSortIndicatorShown(m_model->sortColumn() >= 0);
    if (m_model->sortColumn() >= 0)
        header->setSortIndicator(m_model->sortColumn(), m_model->sortOrder());
    // Rows have moved, so the selected row is scrolled back into view by its title cell.
    if (const int row = selectedRow(); row >= 0)
        m_view->scrollTo(m_model->index(row, ColTitle));
}

namespace {
// These names are the ones ReadOptions accepts for list/sortColumn; every other column, serial
// included, maps to "" and -1.
const std::pair<int, const char*> kSortNames[] = {
    {ColTime, "time"}, {ColTitle, "title"}, {ColSource, "source"}, {ColRead, "read"}};
}

QString SortColumnName(int column) {
    for (const auto& [c, name] : kSortNames)
        if (c == column)
            return QString::fromLatin1(name);
    return {};
}

int SortColumnOf(const QString& name) {
    for (const auto& [c, name_] : kSortNames)
        if (name == QLatin1String(name_))
            return c;
    return -1;
}

int DayGrid::columnWidth(int column) const { return m_view->columnWidth(column); }

// Widths below 8 pixels are raised to 8, so a stored width of 0 cannot make a column vanish.
void DayGrid::setColumnWidth(int column, int width) { m_view->setColumnWidth(column, std::max(8, width)); }

void DayGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Emitted after the base handling, once the new size is in place.
    emit resized();
}

} // namespace velmora::daylist
