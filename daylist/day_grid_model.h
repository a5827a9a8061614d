#pragma once

#include "daylist/day_columns.h"

#include <QAbstractTableModel>
#include <QPixmap>
#include <QStringList>
#include <QVariant>

#include <array>
#include <stdexcept>
#include <vector>

namespace velmora::daylist {

/// The picture of a row whose title holds a word to watch.
QPixmap WatchedPicture();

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
        /// Shown as the cell's tooltip when set (a search hit's passage).
        QString toolTip;
        /// What the column sorts by when it is not the value: the stored date of
        /// the time column, the place in the stored order of column 0.
        QVariant key;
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
    /// Replaces every row with rows SortRows has put in order for a sort column and
    /// order; rows sorted otherwise than the model now sorts are sorted again.
    void setSortedRows(std::vector<Row> rows, int sortedBy, Qt::SortOrder order);
    void removeRowAt(int row);

    /// Cell values; throw GridIndexError for a column or row outside the grid.
    int cellInt(int column, int row) const;
    QString cellText(int column, int row) const;
    bool cellBold(int column, int row) const;
    /// True when the row's title holds a word to watch (case ignored).
    bool isWatched(int row) const;
    void setCellInt(int column, int row, int value);
    void setCellBold(int column, int row, bool bold);

    /// Words whose rows are drawn highlighted, with a picture in the mark column.
    void setWatchWords(QStringList words);
    const QStringList& watchWords() const { return m_watchWords; }

    /// Sorts the rows by the read state, title, time or source column, ties kept in
    /// the stored order; any other column restores the stored order (latest stored
    /// first). The sort holds for rows set later. The selection follows its row.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    /// The column sorted by, -1 for the stored order.
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }
    /// Whether the list can be sorted by a column.
    static bool isSortable(int column);

private:
    /// Puts the rows in the sort's order; returns, for each new row, its old row.
    std::vector<size_t> sortRows();
    const Cell& cell(int column, int row) const;
    Cell& cell(int column, int row);
    void changed(int column, int row);

    std::vector<Row> m_rows;
    QStringList m_watchWords;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};

/// Puts rows in a sort's order (as DayGridModel::sort describes it); returns, for each
/// new row, its old row. Needs no model, so a worker can sort what it read.
std::vector<size_t> SortRows(std::vector<DayGridModel::Row>& rows, int column, Qt::SortOrder order);

} // namespace velmora::daylist
