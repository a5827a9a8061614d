#pragma once

#include <QTreeView>

namespace velmora::favourites {

/// MIME type of a node dragged inside the tree; the data is the node's autoid.
inline constexpr const char* kNodeMimeType = "application/x-velmora-favourite";

/// The tree view of the favourites. It decides nothing itself: presses, the Delete
/// key, the menu request and drags over it are handed out as signals, so the window
/// can run each under its error display.
class FavouritesTree : public QTreeView {
    Q_OBJECT
public:
    explicit FavouritesTree(QWidget* parent = nullptr);

    /// True while a node's caption is being edited.
    bool isEditing() const { return state() == EditingState; }

signals:
    /// A mouse button went down at a point of the viewport.
    void mousePressed(Qt::MouseButton button, const QPoint& pos);
    /// A key the tree has a command for (Delete) was pressed outside an editor.
    void keyPressed(int key);
    /// The menu is wanted at a point on the screen: right click, menu key, Shift+F10.
    void menuRequested(const QPoint& globalPos);
    /// A drag entered or moved over the viewport; the receiver accepts or ignores it.
    void dragMoved(QDragMoveEvent* event);
    /// Something was dropped on the viewport; the receiver accepts or ignores it.
    void dropped(QDropEvent* event);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
};

} // namespace velmora::favourites
