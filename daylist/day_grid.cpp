#include "daylist/day_grid.h"

#include "daylist/grid_pictures.h"

#include <QApplication>
#include <QDrag>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVBoxLayout>

namespace velmora::daylist {
namespace {

constexpr int kRowHeight = 18;
const QColor kGridLine(227, 227, 227);
const QColor kSkyBlue(166, 202, 240);

struct ColumnSpec {
    const char* header;
    int width;
    bool shown;
    Qt::Alignment alignment;
    const char* footerHint;
};

const ColumnSpec kColumns[ColumnCount] = {
    {"序号", 50, true, Qt::AlignCenter, "总文章数目"},
    {"", 30, true, Qt::AlignCenter, nullptr},
    {"", 30, true, Qt::AlignCenter, "已读文章数"},
    {"标题", 350, true, Qt::AlignLeft | Qt::AlignVCenter, nullptr},
    {"时间", 120, true, Qt::AlignLeft | Qt::AlignVCenter, nullptr},
    {"来源", 140, true, Qt::AlignLeft | Qt::AlignVCenter, nullptr},
    {"", 60, false, Qt::AlignLeft | Qt::AlignVCenter, nullptr},
    {"", 60, false, Qt::AlignLeft | Qt::AlignVCenter, nullptr},
};

QFont textFont() {
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    return f;
}

// Pictures centred in their cells, and horizontal grid lines only.
class GridDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (index.column() == ColRead || index.column() == ColFlag) {
            QStyleOptionViewItem opt = option;
            initStyleOption(&opt, index);
            opt.icon = QIcon();
            opt.text.clear();
            QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
            const QPixmap pm = GridPicture(index.data(Qt::UserRole).toInt());
            if (!pm.isNull()) {
                const QPoint topLeft = option.rect.center() - QPoint(pm.width() / 2 - 1, pm.height() / 2 - 1);
                painter->drawPixmap(topLeft, pm);
            }
        } else {
            QStyledItemDelegate::paint(painter, option, index);
        }
        painter->save();
        painter->setPen(kGridLine);
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }
};

// The footer row under the grid: empty cells that follow the columns, with hints.
class GridFooter : public QWidget {
public:
    GridFooter(QHeaderView* header, QWidget* parent) : QWidget(parent), m_header(header) {
        setFixedHeight(kRowHeight);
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
            const int x = m_header->sectionViewportPosition(c) + m_header->sectionSize(c) + 1;
            p.drawLine(x, 0, x, height());
        }
    }
    bool event(QEvent* e) override {
        if (e->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(e);
            const int c = m_header->logicalIndexAt(help->pos().x() - 1);
            if (c >= 0 && kColumns[c].footerHint)
                QToolTip::showText(help->globalPos(), QString::fromUtf8(kColumns[c].footerHint), this);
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

GridIndexError::GridIndexError(int index)
    : std::out_of_range("List index out of bounds (" + std::to_string(index) + ")") {}

// ---------------------------------------------------------------- model

int DayGridModel::rowCount(const QModelIndex& parent) const {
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
        if (c == ColSerial)
            return index.row() + 1;
        if (c == ColRead || c == ColFlag)
            return {};
        return cl.value.toString();
    case Qt::UserRole: return cl.value;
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
    if (role == Qt::DecorationRole) {
        if (section == ColRead)
            return GridPicture(0);
        if (section == ColFlag)
            return FlagOutlinePicture();
    }
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(section == ColSerial ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags DayGridModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled : Qt::NoItemFlags;
}

QStringList DayGridModel::mimeTypes() const { return {QString::fromLatin1(kItemMimeType)}; }

QMimeData* DayGridModel::mimeData(const QModelIndexList& indexes) const {
    if (indexes.isEmpty())
        return nullptr;
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(kItemMimeType), cellText(ColId, indexes.first().row()).toUtf8());
    return mime;
}

void DayGridModel::setRows(std::vector<Row> rows) {
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void DayGridModel::removeRowAt(int row) {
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
    if (column < 0 || column >= ColumnCount)
        throw GridIndexError(column);
    if (row < 0 || row >= rowCount())
        throw GridIndexError(row);
    return m_rows[static_cast<size_t>(row)][static_cast<size_t>(column)];
}

DayGridModel::Cell& DayGridModel::cell(int column, int row) {
    return const_cast<Cell&>(static_cast<const DayGridModel*>(this)->cell(column, row));
}

void DayGridModel::changed(int column, int row) { emit dataChanged(index(row, column), index(row, column)); }

int DayGridModel::cellInt(int column, int row) const {
    const Cell& c = cell(column, row);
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
    cell(column, row).value = value;
    changed(column, row);
}

void DayGridModel::setCellBold(int column, int row, bool bold) {
    cell(column, row).bold = bold;
    changed(column, row);
}

// ---------------------------------------------------------------- view

DayGridView::DayGridView(QWidget* parent) : QTableView(parent) {
    setSelectionBehavior(SelectRows);
    setSelectionMode(SingleSelection);
    setEditTriggers(NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setDragEnabled(true);
    setDragDropMode(DragOnly);
    setTabKeyNavigation(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    verticalHeader()->setMinimumSectionSize(kRowHeight);
    horizontalHeader()->setFixedHeight(kRowHeight);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setMinimumSectionSize(8);
    horizontalHeader()->viewport()->installEventFilter(this);
    horizontalHeader()->setStyleSheet(QStringLiteral("QHeaderView::section { background-color: rgb(166,202,240);"
                                                     " border: none; border-right: 1px solid rgb(140,170,210);"
                                                     " padding-left: 3px; }"));
    setItemDelegate(new GridDelegate(this));
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Inactive, QPalette::Highlight, kSkyBlue);
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::black);
    setPalette(pal);
}

void DayGridView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        emit leftPressed();
        m_pressed = model() && model()->rowCount() > 0;
        m_pressPos = event->position().toPoint();
    }
    QTableView::mousePressEvent(event);
}

void DayGridView::mouseMoveEvent(QMouseEvent* event) {
    if (m_pressed && (event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
        m_pressed = false;
        startDrag(Qt::CopyAction | Qt::MoveAction);
        return;
    }
    if (!(event->buttons() & Qt::LeftButton))
        m_pressed = false;
    // Drag-selecting rows is not a thing in this list; the drag above replaces it.
    if (!(event->buttons() & Qt::LeftButton))
        QTableView::mouseMoveEvent(event);
}

bool DayGridView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == horizontalHeader()->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto* me = static_cast<QMouseEvent*>(event);
            if (me->button() == Qt::LeftButton) {
                emit leftPressed();
                m_pressed = model() && model()->rowCount() > 0;
                m_pressPos = mapFromGlobal(me->globalPosition().toPoint());
            }
        } else if (event->type() == QEvent::MouseMove) {
            auto* me = static_cast<QMouseEvent*>(event);
            const QPoint pos = mapFromGlobal(me->globalPosition().toPoint());
            if (m_pressed && (me->buttons() & Qt::LeftButton) &&
                (pos - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
                m_pressed = false;
                startDrag(Qt::CopyAction | Qt::MoveAction);
                return true;
            }
        } else if (event->type() == QEvent::MouseButtonRelease) {
            m_pressed = false;
        }
    }
    return QTableView::eventFilter(watched, event);
}

void DayGridView::startDrag(Qt::DropActions supportedActions) {
    emit dragStarting();
    const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows(ColId) : QModelIndexList();
    if (rows.isEmpty() || !model())
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(model()->mimeData(rows));
    drag->setPixmap(GridPicture(1));
    drag->exec(supportedActions, Qt::CopyAction);
}

void DayGridView::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            if (!rows.isEmpty())
                emit openRequested(rows.first().row());
            return;
        }
        if (event->key() == Qt::Key_Delete) {
            if (!rows.isEmpty())
                emit deleteRequested();
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

void DayGridView::contextMenuEvent(QContextMenuEvent* event) {
    if (event->reason() == QContextMenuEvent::Mouse) {
        const QModelIndex at = indexAt(event->pos());
        if (at.isValid())
            selectRow(at.row());
    }
    emit menuRequested(event->globalPos());
}

// ---------------------------------------------------------------- grid

DayGrid::DayGrid(QWidget* parent) : QWidget(parent), m_model(new DayGridModel(this)), m_view(new DayGridView(this)) {
    m_view->setModel(m_model);
    for (int c = 0; c < ColumnCount; ++c) {
        m_view->setColumnWidth(c, kColumns[c].width);
        m_view->setColumnHidden(c, !kColumns[c].shown);
    }
    m_view->horizontalHeader()->setSectionResizeMode(ColRead, QHeaderView::Fixed);
    m_view->horizontalHeader()->setSectionResizeMode(ColFlag, QHeaderView::Fixed);
    m_footer = new GridFooter(m_view->horizontalHeader(), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_view);
    layout->addWidget(m_footer);
}

int DayGrid::selectedRow() const {
    const QModelIndexList rows = m_view->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void DayGrid::selectRow(int row) {
    if (row < 0 || row >= m_model->rowCount()) {
        m_view->clearSelection();
        m_view->setCurrentIndex({});
        return;
    }
    m_view->selectRow(row);
}

void DayGrid::removeRow(int row) {
    const int selected = selectedRow();
    m_model->removeRowAt(row);
    const int count = m_model->rowCount();
    if (selected < 0)
        return;
    selectRow(selected < count ? selected : count - 1);
}

void DayGrid::clearRows() {
    m_model->setRows({});
    selectRow(-1);
}

int DayGrid::columnWidth(int column) const { return m_view->columnWidth(column); }

void DayGrid::setColumnWidth(int column, int width) { m_view->setColumnWidth(column, std::max(8, width)); }

void DayGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    emit resized();
}

} // namespace velmora::daylist
