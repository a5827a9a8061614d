#pragma once

#include "favourites/favourites_tree.h"
#include "store/kept_copies.h"
#include "store/query.h"
#include "store/table.h"

#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

class QAction;
class QDragMoveEvent;
class QDropEvent;
class QMenu;

namespace velmora::store {
class Database;
}
namespace velmora::ui {
class Prompts;
}

namespace velmora::favourites {

class FavouritesModel;

/// The favourites tree: folders the user makes and the items filed in them. It
/// owns the tree view, its model, its popup menu and its queries; the window places
/// it and forwards the tree's fixed-name handlers here. Every change is written to
/// the news table first and then shown by rebuilding the tree from it.
class FavouritesPanel : public QWidget {
    Q_OBJECT
public:
    /// What the panel needs from the window.
    struct Hooks {
        std::function<void(const QString&)> openArticle; ///< may throw
        ui::Prompts* prompts = nullptr;                  ///< what the panel asks and says through
        /// The autoid of the day list's selected row; throws the grid's index error
        /// when no row is selected.
        std::function<long long()> selectedListItem;
        /// Shows an item's day list row marked as a favourite.
        std::function<void(long long id)> markListItemFiled;
        /// Rewrites the day list's summary line in full.
        std::function<void()> refreshSummary;
        /// Runs a step the panel starts on its own (storing a typed caption) where the
        /// window shows what it throws; unset, the step runs as it is.
        std::function<void(const std::function<void()>&)> guard;
        /// Puts a filed item in line for a kept copy of its page; unset, none is kept.
        std::function<void(long long id)> keepCopy;
        /// Shows a kept copy in an article window.
        std::function<void(const store::KeptCopy& copy)> openCopy;
        /// Asks where to write an export, suggesting a file name; "" when cancelled.
        std::function<QString(const QString& suggested)> exportFileName;
    };

    explicit FavouritesPanel(QWidget* parent = nullptr);
    ~FavouritesPanel() override;

    void setHooks(Hooks hooks);
    /// The news database the panel's queries run on; the caller keeps it open.
    void setDatabase(store::Database* database);

    /// Rebuilds the tree from the favourites statement; what was expanded and the
    /// selected node stay so where they still exist. Throws StoreError and then keeps
    /// the tree as it was.
    void reload();
    /// Collapses every node.
    void collapseAll();
    /// The selected node's autoid, if a node is selected.
    std::optional<long long> selectedId() const;
    /// Selects a row's node with its parents expanded; false when the tree has none.
    bool selectId(long long id);

    /// Appends a folder at the top, then shows it selected and open for renaming.
    void newRootFolder();
    /// Appends a folder in the selected folder, then shows it as newRootFolder does;
    /// on a filed item it says folders go in folders only; with none selected, nothing.
    void newSubFolder();
    /// Opens the selected node's caption for editing; with none selected, nothing.
    void renameSelected();
    /// Stores a node's caption at once.
    void storeTitle(long long id, const QString& title);
    /// Asks, then deletes the selected node with everything beneath it.
    void deleteSelected();
    /// Opens the selected filed item's link in an article window; a folder or a
    /// blank link opens nothing.
    void openSelected();
    /// Opens the selected filed item's kept copy; nothing when it has none.
    void openSelectedCopy();
    /// Asks for a file name, then writes the selected folder with everything in it
    /// as one HTML page (see WriteFolderExport) on a worker, behind a progress display
    /// that can stop it; a failure is said in an error box. One export at a time.
    void exportSelected();
    /// True while an export is being written.
    bool isExporting() const { return m_exporter.joinable(); }
    /// Shows the kept copies' marks again (a copy was kept or lost).
    void refreshCopies();

    /// Files the day list's selected row in a folder; the row's autoid is read before
    /// anything changes, so no selected row changes nothing.
    void fileListItem(long long folderId);

    // The tree's events, forwarded by the window.
    /// Selects the node under the pointer, whatever the button.
    void mouseDown(Qt::MouseButton button, const QPoint& pos);
    /// The Delete key deletes the selected node (after asking).
    void keyDown(int key);
    /// A day list row is welcome over a folder; a node over any node but itself and
    /// those beneath it, moved, or copied while Ctrl is held.
    void dragOver(QDragMoveEvent* event);
    void drop(QDropEvent* event);

    FavouritesTree* tree;
    QMenu* menu;
    QAction* newRootFolderAction;
    QAction* newSubFolderAction;
    QAction* renameAction;
    QAction* openCopyAction;
    QAction* exportAction;
    FavouritesModel* model() const { return m_model; }

signals:
    /// A folder's export was written: the file and how many filed items it holds.
    void exported(const QString& file, int items);

private:
    void appendFolder(long long parentId);
    /// Rebuilds the model with the kept copies' marks.
    void reloadModel();
    /// The node a drag's data names, when the tree shows it.
    QModelIndex draggedNode(const QDropEvent* event) const;
    /// What dropping a dragged node at the event's point would do; none when refused.
    std::optional<Qt::DropAction> nodeDropAction(const QDropEvent* event) const;
    long long copySubtree(const QModelIndex& node, long long parentId);
    void run(const char* statement, long long p1, std::optional<long long> p2 = std::nullopt);
    store::Database& database() const;
    void exportEnded(const QString& file, const QString& error, bool cancelled, int items);

    store::Query m_qryfav;
    store::Table m_tbl;
    store::Query m_edit;
    FavouritesModel* m_model;
    Hooks m_hooks;
    std::thread m_exporter;
    std::shared_ptr<std::atomic_bool> m_stopExport;
};

} // namespace velmora::favourites
