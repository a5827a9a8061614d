/*
 * Presents the day list's rows in a table view that keeps one row selected. A left press followed
 * by movement past the platform drag distance becomes a drag of the selected row's model MIME
 * data, and this works whether the press lands on the cells or on the header. Keys and
 * context-menu requests are turned into signals for the owner. A private delegate paints the read
 * and flag columns as centred pictures instead of text, and draws a line under every cell because
 * the view's own grid is turned off. pressAt sets the press state in m_pressed and m_pressPos and
 * dragPast consumes it, so a drag needs a press seen first by either mouse path.
 */
#include "daylist/day_grid_view.h"

#include "daylist/day_columns.h"
#include "daylist/day_grid_model.h"
#include "store/item_codes.h"
#include "ui_common/keyboard_menu.h"
#include "ui_common/pictures.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace velmora::daylist {
namespace {

// The same colour as the header's style sheet background; here it is the selection colour while
// the view lacks focus, so the selected row stays visible.
const QColor kSkyBlue(166, 202, 240);

// Pictures centred in their cells, and horizontal grid lines only.
class GridDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // For the read and flag columns the item background and selection are drawn with the icon and
    // text removed, then one picture is centred over them; every column then gets a bottom line.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (index.column() == ColRead || index.column() == ColFlag) {
            QStyleOptionViewItem opt = option;
            initStyleOption(&opt, index);
            opt.icon = QIcon();
            opt.text.clear();
            QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
            // Qt::UserRole is read as the integer code that chooses the picture. A flag cell whose
            // code is neither Important nor Favourite shows the watched picture when the row's
            // title holds a watch word, so an explicit flag wins over a watch word.
            const int value = index.data(Qt::UserRole).toInt();
            // The cast gives null for any other model, which simply turns the watched picture off.
            const auto* cells = qobject_cast<const DayGridModel*>(index.model());
            const bool watched = index.column() == ColFlag && value != store::Important && value != store::Favourite &&
                                 cells && cells->isWatched(index.row());
            const QPixmap pm = watched ? WatchedPicture() : ui::GridPicture(value);
            if (!pm.isNull()) {
                // Offsets by half the picture less one pixel: a 16×16 picture in a cell centred at
                // (50,10) starts at (43,3).
                const QPoint topLeft = option.rect.center() - QPoint(pm.width() / 2 - 1, pm.height() / 2 - 1);
                painter->drawPixmap(topLeft, pm);
            }
        } else {
            QStyledItemDelegate::paint(painter, option, index);
        }
        // Saved and restored so the pen change does not carry into later painting.
        painter->save();
        painter->setPen(kGridLine);
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }
};

} // namespace

// Rows have the fixed height kRowHeight, editing is off, and the view only starts drags and never
// takes drops.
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
    // A click on a sortable column's header sorts by it; DayGrid decides the order.
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSortIndicatorShown(false);
    horizontalHeader()->setMinimumSectionSize(8);
    // Filtering the header viewport lets eventFilter see presses and moves over the header, so a
    // drag can begin there as well.
    horizontalHeader()->viewport()->installEventFilter(this);
    horizontalHeader()->setStyleSheet(QStringLiteral("QHeaderView::section { background-color: rgb(166,202,240);"
                                                     " border: none; border-right: 1px solid rgb(140,170,210);"
                                                     " padding-left: 3px; }"));
    setItemDelegate(new GridDelegate(this));
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::white);
    // Inactive highlight colours keep the selection readable, black on sky blue, when focus leaves
    // the view.
    pal.setColor(QPalette::Inactive, QPalette::Highlight, kSkyBlue);
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::black);
    setPalette(pal);
}

void DayGridView::pressAt(const QPoint& pos) {
    // A press only arms a drag while the model has rows; with no model or an empty list nothing is
    // armed.
    m_pressed = model() && model()->rowCount() > 0;
    m_pressPos = pos;
}

bool DayGridView::dragPast(const QPoint& pos, Qt::MouseButtons buttons) {
    // A move without the left button held disarms any pending drag.
    if (!(buttons & Qt::LeftButton))
        m_pressed = false;
    // manhattanLength compares dx+dy with the platform threshold: with a threshold of 10, a move
    // of (6,3) stays a click and (6,5) starts the drag.
    if (!m_pressed || (pos - m_pressPos).manhattanLength() < QApplication::startDragDistance())
        return false;
    // Disarmed before the drag starts, so one press starts at most one drag.
    m_pressed = false;
    startDrag(Qt::CopyAction | Qt::MoveAction);
    return true;
}

void DayGridView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        pressAt(event->position().toPoint());
    QTableView::mousePressEvent(event);
}

void DayGridView::mouseMoveEvent(QMouseEvent* event) {
    // True means a drag ran, so the base class never sees this move.
    if (dragPast(event->position().toPoint(), event->buttons()))
        return;
    // Drag-selecting rows is not a thing in this list; the drag replaces it.
    if (!(event->buttons() & Qt::LeftButton))
        QTableView::mouseMoveEvent(event);
}

// A press on the header may start a drag too; positions are taken in the view's
// coordinates so both paths measure the same distance.
bool DayGridView::eventFilter(QObject* watched, QEvent* event) {
    // Only the header viewport is handled; every other watched object goes straight to the base
    // class.
    if (watched == horizontalHeader()->viewport()) {
        const auto mouse = [event] { return static_cast<QMouseEvent*>(event); };
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (mouse()->button() == Qt::LeftButton)
                pressAt(mapFromGlobal(mouse()->globalPosition().toPoint()));
            break;
        case QEvent::MouseMove:
            // Consuming the move once a drag starts keeps it from reaching the header.
            if (dragPast(mapFromGlobal(mouse()->globalPosition().toPoint()), mouse()->buttons()))
                return true;
            break;
        // A release on the header disarms, since the view's own mouse handlers never see it.
        case QEvent::MouseButtonRelease: m_pressed = false; break;
        default: break;
        }
    }
    return QTableView::eventFilter(watched, event);
}

void DayGridView::startDrag(Qt::DropActions supportedActions) {
    // The ColId index of each selected row is passed, so mimeData gets one index per selected row;
    // with nothing selected no drag begins.
    const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows(ColId) : QModelIndexList();
    if (rows.isEmpty() || !model())
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(model()->mimeData(rows));
    drag->setPixmap(ui::GridPicture(1));
    // exec blocks until the drop ends; Copy is the default action when the target accepts both.
    drag->exec(supportedActions, Qt::CopyAction);
}

void DayGridView::keyPressEvent(QKeyEvent* event) {
    // The menu key's other form, as the favourites tree and most desktops take it.
    if (event->key() == Qt::Key_F10 && (event->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier) {
        emit menuRequested(ui::KeyboardMenuPoint(*this));
        return;
    }
    // Only unmodified or keypad-only keys are taken over; other keys, and Escape after its signal,
    // fall through to the table's own navigation.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            // Return with nothing selected is still swallowed, as is Delete.
            if (!rows.isEmpty())
                emit openRequested(rows.first().row());
            return;
        }
        if (event->key() == Qt::Key_Space) {
            emit nextUnreadRequested();
            return;
        }
        if (event->key() == Qt::Key_Delete) {
            if (!rows.isEmpty())
                emit deleteRequested();
            return;
        }
        if (event->key() == Qt::Key_Escape)
            emit escapePressed();
    }
    QTableView::keyPressEvent(event);
}

void DayGridView::contextMenuEvent(QContextMenuEvent* event) {
    // A mouse-triggered menu first selects the row under the pointer so the menu acts on it; a
    // keyboard request keeps the selection and opens at the keyboard menu point.
    if (event->reason() == QContextMenuEvent::Mouse) {
        const QModelIndex at = indexAt(event->pos());
        if (at.isValid())
            selectRow(at.row());
    }
    emit menuRequested(event->reason() == QContextMenuEvent::Mouse ? event->globalPos() : ui::KeyboardMenuPoint(*this));
}

} // namespace velmora::daylist
