#pragma once

#include <QAbstractTableModel>
#include <QTableView>
#include <QVariant>
#include <QWidget>

#include <array>
#include <stdexcept>
#include <vector>

namespace velmora::daylist {

/// Column indices of the day list, the one definition every action uses.
enum Column : int {
    ColSerial = 0,
    ColRead = 1,
    ColFlag = 2,
    ColTitle = 3,
    ColTime = 4,
    ColSource = 5,
    ColId = 6,
    ColLink = 7,
    ColumnCount = 8
};

/// Raised for a cell outside the grid, before anything changes.
class GridIndexError : public std::out_of_range {
public:
    explicit GridIndexError(int index);
};

/// The cells of the day list: each an integer or a text with a bold flag of its
/// own. Column 0 is the row's position plus 1.
class DayGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    struct Cell {
        QVariant value;
        bool bold = false;
    };
    using Row = std::array<Cell, ColumnCount>;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

    /// Replaces every row at once.
    void setRows(std::vector<Row> rows);
    void removeRowAt(int row);

    /// Cell values; throw GridIndexError for a column or row outside the grid.
    int cellInt(int column, int row) const;
    QString cellText(int column, int row) const;
    bool cellBold(int column, int row) const;
    void setCellInt(int column, int row, int value);
    void setCellBold(int column, int row, bool bold);

private:
    const Cell& cell(int column, int row) const;
    Cell& cell(int column, int row);
    void changed(int column, int row);

    std::vector<Row> m_rows;
};

/// MIME type of a day list row being dragged; the data is the item's autoid.
inline constexpr const char* kItemMimeType = "application/x-velmora-item";

/// The grid view: one selected row, a drag that starts past the drag threshold
/// from any left press while rows are present (header included), and a right click
/// that selects the row under the pointer before the menu opens.
class DayGridView : public QTableView {
    Q_OBJECT
public:
    explicit DayGridView(QWidget* parent = nullptr);

signals:
    void leftPressed();
    void dragStarting();
    void openRequested(int row);
    void deleteRequested();
    void menuRequested(const QPoint& globalPos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    bool m_pressed = false;
    QPoint m_pressPos;
};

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
