#include "favourites/favourites_tree.h"

#include "favourites/favourites_model.h"
#include "ui_common/item_drag.h"
#include "ui_common/keyboard_menu.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>

namespace velmora::favourites {
namespace {

bool carriesNodeOrItem(const QMimeData* mime) {
    return mime && (mime->hasFormat(QLatin1String(kNodeMimeType)) || mime->hasFormat(QLatin1String(ui::kItemMimeType)));
}

} // namespace

FavouritesTree::FavouritesTree(QWidget* parent) : QTreeView(parent) {
    setHeaderHidden(true);
    setSelectionMode(SingleSelection);
    setEditTriggers(SelectedClicked | EditKeyPressed);
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(DragDrop);
    setDropIndicatorShown(false);
    // A folder the pointer rests on during a drag opens, so a deeper folder can be reached.
    setAutoExpandDelay(700);
}

// The view's own press handling comes first: it judges a second click on the
// selected node (which renames) by the selection as it was before this press.
void FavouritesTree::mousePressEvent(QMouseEvent* event) {
    QTreeView::mousePressEvent(event);
    emit mousePressed(event->button(), event->position().toPoint());
}

void FavouritesTree::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_Delete && mods == Qt::NoModifier && !isEditing()) {
        emit keyPressed(Qt::Key_Delete);
        return;
    }
    if (event->key() == Qt::Key_F10 && mods == Qt::ShiftModifier) {
        emit menuRequested(ui::KeyboardMenuPoint(*this));
        return;
    }
    QTreeView::keyPressEvent(event);
}

void FavouritesTree::contextMenuEvent(QContextMenuEvent* event) {
    emit menuRequested(event->reason() == QContextMenuEvent::Mouse ? event->globalPos() : ui::KeyboardMenuPoint(*this));
}

void FavouritesTree::startDrag(Qt::DropActions) {
    const QModelIndex node = currentIndex();
    if (!node.isValid())
        return;
    auto* mime = new QMimeData;
    mime->setData(QLatin1String(kNodeMimeType), QByteArray::number(node.data(FavouritesModel::IdRole).toLongLong()));
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(node.data(Qt::DecorationRole).value<QIcon>().pixmap(16));
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}

// The enter is taken for any drag the tree knows, whatever lies under the pointer,
// or no further moves would come to say where a drop would be welcome.
void FavouritesTree::dragEnterEvent(QDragEnterEvent* event) {
    if (!carriesNodeOrItem(event->mimeData())) {
        event->ignore();
        return;
    }
    setState(DraggingState);
    emit dragMoved(event);
    event->accept();
}

void FavouritesTree::dragMoveEvent(QDragMoveEvent* event) {
    // The view's own handling scrolls near the edges and opens a folder rested on.
    QTreeView::dragMoveEvent(event);
    event->ignore();
    emit dragMoved(event);
}

void FavouritesTree::dropEvent(QDropEvent* event) {
    event->ignore();
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
    emit dropped(event);
}

} // namespace velmora::favourites
