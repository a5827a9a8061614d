#pragma once

#include "daylist/day_columns.h"
#include "daylist/day_grid_model.h"
#include "daylist/day_grid_view.h"

#include <QWidget>

namespace velmora::daylist {

/// The grid with its footer row; the summary panel lies over the footer.
class DayGrid : public QWidget {
    Q_OBJECT
public:
    explicit DayGrid(QWidget* parent = nullptr);

    DayGridModel* model() const { return m_model; }
    DayGridView* view() const { return m_view; }

    /// Index of the selected row, -1 when none.
    int selectedRow() const;
    void selectRow(int row);
    /// Removes a row; the selection stays at its place, or moves to the new last row.
    void removeRow(int row);
    void clearRows();

    /// Sorts by a column as a click on its header does: a new column ascending, the
    /// same one again the other way; column 0 (or any that cannot sort) goes back to
    /// the latest stored first. Says sortChanged.
    void sortByHeader(int column);
    /// Sorts by a column in an order, showing the header's arrow; -1 for the stored order.
    void setSort(int column, Qt::SortOrder order);

    int columnWidth(int column) const;
    void setColumnWidth(int column, int width);

signals:
    void resized();
    /// The user sorted the list; -1: the stored order.
    void sortChanged(int column, Qt::SortOrder order);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    DayGridModel* m_model;
    DayGridView* m_view;
    QWidget* m_footer;
};

/// A sortable column's name as the options file keeps it ("time", "title",
/// "source", "read"), and back; "" and -1 for the stored order or any other.
QString SortColumnName(int column);
int SortColumnOf(const QString& name);

} // namespace velmora::daylist
