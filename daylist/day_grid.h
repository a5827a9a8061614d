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

    int columnWidth(int column) const;
    void setColumnWidth(int column, int width);

signals:
    void resized();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    DayGridModel* m_model;
    DayGridView* m_view;
    QWidget* m_footer;
};

} // namespace velmora::daylist
