#pragma once

#include "daylist/day_columns.h"

#include <QAbstractTableModel>
#include <QVariant>

#include <array>
#include <stdexcept>
#include <vector>

namespace velmora::daylist {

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

} // namespace velmora::daylist
