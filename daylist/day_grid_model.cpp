/*
 * Holds the day list's rows as vectors of cells and presents them to the view: display text,
 * tooltips and accessible text for the picture columns, a highlight for titles that hold a watched
 * word, bold fonts and column alignment. Rows stay in the current sort order: setRows and sort
 * reorder them through SortRows, which breaks ties by the stored serial key, and sort moves
 * persistent indexes to match. Cell accessors check bounds and throw GridIndexError, and setters
 * emit dataChanged for the one cell they touch. The serial number shown is the row position plus
 * one, not the stored key.
 */
#include "daylist/day_grid_model.h"

#include "store/item_codes.h"
#include "ui_common/item_drag.h"
#include "ui_common/pictures.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QFont>
#include <QMimeData>

#include <algorithm>
#include <numeric>

namespace velmora::daylist {
namespace {

// One entry per Column value in enum order; ColumnSpecOf and data index this table directly, so
// its order must match the enum.
const ColumnSpec kColumns[ColumnCount] = {
    {"序号", 50, true, Qt::AlignCenter, "总文章数目"},
    {"", 30, true, Qt::AlignCenter, nullptr},
    {"", 30, true, Qt::AlignCenter, "已读文章数"},
    {"标题", 350, true, Qt::AlignLeft | Qt::AlignVCenter, nullptr},
    // Wide enough for the short date with a time of day, seconds included.
    {"时间", 140, true, Qt::AlignLeft | Qt::AlignVCenter, nullptr},
    {"来源", 140, true, Qt::AlignLeft | Qt::AlignVCenter, nullptr},
    {"", 60, false, Qt::AlignLeft | Qt::AlignVCenter, nullptr},
    {"", 60, false, Qt::AlignLeft | Qt::AlignVCenter, nullptr},
};

// Every cell uses this font; FontRole only switches bold per cell.
QFont textFont() {
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    return f;
}

const QColor kWatchedBackground(255, 241, 196);

} // namespace

QPixmap WatchedPicture() { return ui::RenderPicture(QStringLiteral(":/daylist/watched.svg")); }

// No bounds check here, so column must lie in 0..ColumnCount-1.
const ColumnSpec& ColumnSpecOf(int column) { return kColumns[column]; }

// The message carries the bad index, for example "List index out of bounds (9)" for row 9.
GridIndexError::GridIndexError(int index)
    : std::out_of_range("List index out of bounds (" + std::to_string(index) + ")") {}

int DayGridModel::rowCount(const QModelIndex& parent) const {
    // A flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int DayGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant DayGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    const int c = index.column();
    const Cell& cl = m_rows[static_cast<size_t>(index.row())][static_cast<size_t>(c)];
    switch (role) {
    case Qt::DisplayRole:
        // The number shown follows the row's position, so it renumbers after sorting or removal;
        // the stored key is used only for sorting.
        if (c == ColSerial)
            return index.row() + 1;
        // The picture columns give no text; their value is still available through UserRole.
        if (c == ColRead || c == ColFlag)
            return {};
        return cl.value.toString();
    case Qt::UserRole: return cl.value;
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole:
        // A cell's own tooltip wins over the generated text, while accessible text is always
        // generated.
        if (role == Qt::ToolTipRole && !cl.toolTip.isEmpty())
            return cl.toolTip;
        // The picture columns say in words what their pictures show.
        if (c == ColRead)
            return cl.value.toInt() == store::Unread ? QStringLiteral("未读") : QStringLiteral("已读");
        if (c == ColFlag) {
            // A value is either Important or Favourite, never both; the watched mark is added to
            // either, joined with a full-width comma.
            QStringList marks;
            if (cl.value.toInt() == store::Important)
                marks << QStringLiteral("重点");
            else if (cl.value.toInt() == store::Favourite)
                marks << QStringLiteral("已收藏");
            if (isWatched(index.row()))
                marks << QStringLiteral("关注");
            return marks.join(QStringLiteral("，"));
        }
        // For the other columns, accessible text repeats the display text, and a tooltip without
        // the cell's own text gives nothing.
        return role == Qt::AccessibleTextRole ? data(index, Qt::DisplayRole) : QVariant();
    case Qt::BackgroundRole:
        // Every cell of a watched row tests the same title, so the whole row is highlighted.
        if (isWatched(index.row()))
            return kWatchedBackground;
        return {};
    case Qt::FontRole: {
        QFont f = textFont();
        f.setBold(cl.bold);
        return f;
    }
    case Qt::TextAlignmentRole: return QVariant::fromValue(kColumns[c].alignment);
    default: return {};
    }
}

QVariant DayGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromUtf8(kColumns[section].header);
    if (role == Qt::AccessibleTextRole && (section == ColRead || section == ColFlag))
        return section == ColRead ? QStringLiteral("阅读状态") : QStringLiteral("标记");
    if (role == Qt::DecorationRole) {
        if (section == ColRead)
            return ui::GridPicture(0);
        if (section == ColFlag)
            return ui::FlagOutlinePicture();
    }
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(section == ColSerial ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags DayGridModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled : Qt::NoItemFlags;
}

QStringList DayGridModel::mimeTypes() const { return {QString::fromLatin1(ui::kItemMimeType)}; }

QMimeData* DayGridModel::mimeData(const QModelIndexList& indexes) const {
    if (indexes.isEmpty())
        return nullptr;
    // Only the first index's row is dragged, as its id in UTF-8 under the item MIME type, so a
    // drag of several rows carries one item.
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(ui::kItemMimeType), cellText(ColId, indexes.first().row()).toUtf8());
    return mime;
}

void DayGridModel::setRows(std::vector<Row> rows) {
    beginResetModel();
    m_rows = std::move(rows);
    // Rows are sorted before the reset ends, so the view never sees them unsorted.
    sortRows();
    endResetModel();
}

void DayGridModel::setSortedRows(std::vector<Row> rows, int sortedBy, Qt::SortOrder order) {
    if (!isSortable(sortedBy))
        sortedBy = -1;
    // Rows already sorted as the model sorts skip sorting. If the sorts differ, for example Title
    // ascending arriving while the model sorts Title descending, setRows sorts them again; in the
    // stored order the given order is ignored.
    if (sortedBy != m_sortColumn || (sortedBy >= 0 && order != m_sortOrder))
        return setRows(std::move(rows));
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

bool DayGridModel::isWatched(int row) const {
    if (m_watchWords.isEmpty())
        return false;
    const QString title = cell(ColTitle, row).value.toString();
    // Case-insensitive substring match: with the word "ai", the title "Main news" counts as
    // watched.
    return std::any_of(m_watchWords.begin(), m_watchWords.end(),
                       [&](const QString& w) { return title.contains(w, Qt::CaseInsensitive); });
}

void DayGridModel::setWatchWords(QStringList words) {
    // Blank words are dropped, since an empty word would match every title.
    words.removeIf([](const QString& w) { return w.trimmed().isEmpty(); });
    m_watchWords = std::move(words);
    // Every cell is marked changed, so backgrounds and tooltips refresh.
    if (!m_rows.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

bool DayGridModel::isSortable(int column) {
    return column == ColRead || column == ColTitle || column == ColTime || column == ColSource;
}

void DayGridModel::sort(int column, Qt::SortOrder order) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Unsortable columns become -1, and the stored order always records ascending, so
    // setSortedRows can compare orders.
    m_sortColumn = isSortable(column) ? column : -1;
    m_sortOrder = m_sortColumn < 0 ? Qt::AscendingOrder : order;
    const std::vector<size_t> moved = sortRows();
    // moved[r] is the old position of the row now at r, and newRow inverts it: moved = {2,0,1}
    // gives newRow = {1,2,0}, so a persistent index at old row 0 goes to row 1.
    std::vector<int> newRow(moved.size());
    for (size_t r = 0; r < moved.size(); ++r)
        newRow[moved[r]] = static_cast<int>(r);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    for (const QModelIndex& i : before)
        after << index(newRow[static_cast<size_t>(i.row())], i.column());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Returns, for each new position, the old position of its row. Ties fall back to the serial key in
// ascending order even when descending, so equal values keep the stored order.
std::vector<size_t> SortRows(std::vector<DayGridModel::Row>& rows, int column, Qt::SortOrder order) {
    using Row = DayGridModel::Row;
    std::vector<size_t> moved(rows.size());
    std::iota(moved.begin(), moved.end(), size_t{0});
    // Compares the serial column's sort key as an integer; the serial number shown is the
    // position, not this key.
    const auto stored = [&rows](size_t a, size_t b) {
        return rows[a][ColSerial].key.toInt() < rows[b][ColSerial].key.toInt();
    };
    const int c = DayGridModel::isSortable(column) ? column : -1;
    const bool down = order == Qt::DescendingOrder;
    // cmp < 0 puts a first, and descending flips it; a zero cmp defers to the stored order.
    const auto ordered = [&](int cmp, size_t a, size_t b) {
        return cmp != 0 ? (down ? cmp > 0 : cmp < 0) : stored(a, b);
    };
    if (c < 0) {
        // Rows read for a list come in the stored order already: nothing to move.
        if (std::is_sorted(moved.begin(), moved.end(), stored))
            return moved;
        std::stable_sort(moved.begin(), moved.end(), stored);
    } else if (c == ColTitle || c == ColSource) {
        // Titles and sources compare as the user's language orders them.
        QCollator collator;
        // Numeric mode puts "item 2" before "item 10"; sort keys are built once per row rather
        // than once per comparison.
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        collator.setNumericMode(true);
        std::vector<QCollatorSortKey> keys;
        keys.reserve(rows.size());
        for (const Row& r : rows)
            keys.push_back(collator.sortKey(r[c].value.toString()));
        std::stable_sort(moved.begin(), moved.end(),
                         [&](size_t a, size_t b) { return ordered(keys[a].compare(keys[b]), a, b); });
    } else if (c == ColTime) {
        std::stable_sort(moved.begin(), moved.end(), [&](size_t a, size_t b) {
            // Times compare by their key strings character by character, not by the text shown.
            return ordered(QString::compare(rows[a][c].key.toString(), rows[b][c].key.toString()), a, b);
        });
    } else {
        // The remaining sortable column is ColRead, compared as integers; (x > y) - (x < y) gives
        // -1, 0 or 1 without the overflow a subtraction could cause.
        std::stable_sort(moved.begin(), moved.end(), [&](size_t a, size_t b) {
            const int x = rows[a][c].value.toInt(), y = rows[b][c].value.toInt();
            return ordered((x > y) - (x < y), a, b);
        });
    }
    std::vector<Row> sorted;
    sorted.reserve(rows.size());
    // Rows are moved, not copied, into their new order.
    for (size_t i : moved)
        sorted.push_back(std::move(rows[i]));
    rows = std::move(sorted);
    return moved;
}

std::vector<size_t> DayGridModel::sortRows() { return SortRows(m_rows, m_sortColumn, m_sortOrder); }

void DayGridModel::removeRowAt(int row) {
    // A bad row throws GridIndexError before anything changes.
    if (row < 0 || row >= rowCount())
        throw GridIndexError(row);
    beginRemoveRows({}, row, row);
    m_rows.erase(m_rows.begin() + row);
    endRemoveRows();
    // Serial numbers below the removed row move up by one.
    if (row < rowCount())
        emit dataChanged(index(row, ColSerial), index(rowCount() - 1, ColSerial));
}

const DayGridModel::Cell& DayGridModel::cell(int column, int row) const {
    // Column is checked before row, so an index bad in both reports the column.
    if (column < 0 || column >= ColumnCount)
        throw GridIndexError(column);
    if (row < 0 || row >= rowCount())
        throw GridIndexError(row);
    return m_rows[static_cast<size_t>(row)][static_cast<size_t>(column)];
}

DayGridModel::Cell& DayGridModel::cell(int column, int row) {
    // The non-const overload reuses the checked const one.
    return const_cast<Cell&>(static_cast<const DayGridModel*>(this)->cell(column, row));
}

void DayGridModel::changed(int column, int row) { emit dataChanged(index(row, column), index(row, column)); }

int DayGridModel::cellInt(int column, int row) const {
    const Cell& c = cell(column, row);
    // ColSerial gives the position plus one; other columns parse the value as text, so a
    // non-number gives 0.
    if (column == ColSerial)
        return row + 1;
    return c.value.toString().toInt();
}

QString DayGridModel::cellText(int column, int row) const {
    const Cell& c = cell(column, row);
    return column == ColSerial ? QString::number(row + 1) : c.value.toString();
}

bool DayGridModel::cellBold(int column, int row) const { return cell(column, row).bold; }

void DayGridModel::setCellInt(int column, int row, int value) {
    // Only the one cell is marked changed; the row is not moved, even when its column is the one
    // the list sorts by.
    cell(column, row).value = value;
    changed(column, row);
}

void DayGridModel::setCellBold(int column, int row, bool bold) {
    cell(column, row).bold = bold;
    changed(column, row);
}

} // namespace velmora::daylist
