/*
 * Shows the favourites tree in a widget with a context menu and carries out its commands. These
 * cover folders, renaming, deletion, opening, filing list items by drag and drop, moving or
 * copying nodes, and exporting a folder on a worker thread. Three store objects share one
 * database: m_qryfav feeds FavouritesModel, m_tbl appends folder rows, and m_edit runs single
 * statements through run. Each change is written to the database first and the model rebuilt
 * afterwards. reload carries expanded nodes and the selection across the rebuild by autoid. The
 * surrounding program is reached only through Hooks.
 */
#include "favourites/favourites_panel.h"

#include "favourites/favourites_model.h"
#include "favourites/folder_export.h"
#include "store/database.h"
#include "store/item_codes.h"
#include "store/statements.h"
#include "ui_common/item_drag.h"
#include "ui_common/pictures.h"
#include "ui_common/prompts.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QVBoxLayout>

#include <vector>

namespace velmora::favourites {
namespace {

// Adding a folder rebuilds, collapses and re-expands the tree; held back until the
// end, that shows as one change instead of a flicker, and comes back on an error too.
class UpdatesSuspended {
public:
    // The previous state is kept rather than assuming true, so the destructor restores it even
    // when appendFolder throws.
    explicit UpdatesSuspended(QWidget* widget) : m_widget(widget), m_was(widget->updatesEnabled()) {
        m_widget->setUpdatesEnabled(false);
    }
    ~UpdatesSuspended() { m_widget->setUpdatesEnabled(m_was); }
    UpdatesSuspended(const UpdatesSuspended&) = delete;
    UpdatesSuspended& operator=(const UpdatesSuspended&) = delete;

private:
    QWidget* m_widget;
    bool m_was;
};

long long idOf(const QModelIndex& node) { return node.data(FavouritesModel::IdRole).toLongLong(); }
bool isFolder(const QModelIndex& node) { return node.data(FavouritesModel::FolderRole).toBool(); }

} // namespace

FavouritesPanel::FavouritesPanel(QWidget* parent) : QWidget(parent), m_model(new FavouritesModel(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tree = new FavouritesTree(this);
    tree->setObjectName(QStringLiteral("DBTreeView1"));
    tree->setAccessibleName(QStringLiteral("我的收藏"));
    tree->setModel(m_model);
    layout->addWidget(tree);

    menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("bsSkinPopupMenu2"));
    const QIcon folder(ui::FolderPicture());
    newRootFolderAction = menu->addAction(folder, QStringLiteral("新建根文件夹"));
    newRootFolderAction->setObjectName(QStringLiteral("MenuItem1"));
    newSubFolderAction = menu->addAction(folder, QStringLiteral("新建下级文件夹"));
    newSubFolderAction->setObjectName(QStringLiteral("MenuItem2"));
    menu->addSeparator();
    renameAction = menu->addAction(QStringLiteral("编辑"));
    renameAction->setObjectName(QStringLiteral("N7"));
    renameAction->setShortcut(QKeySequence(Qt::Key_F2));
    renameAction->setShortcutVisibleInContextMenu(true);
    menu->addSeparator();
    openCopyAction = menu->addAction(QIcon(ui::KeptPicture()), QStringLiteral("打开保存的副本"));
    openCopyAction->setObjectName(QStringLiteral("OpenCopy1"));
    exportAction = menu->addAction(QStringLiteral("导出…"));
    exportAction->setObjectName(QStringLiteral("Export1"));
    // Enabled state is settled from the node current each time the menu opens. Open copy needs a
    // node marked kept; export needs a folder while no export runs.
    connect(menu, &QMenu::aboutToShow, this, [this] {
        const QModelIndex node = tree->currentIndex();
        openCopyAction->setEnabled(node.isValid() && node.data(FavouritesModel::KeptRole).toBool());
        exportAction->setEnabled(node.isValid() && isFolder(node) && !isExporting());
    });
    // Wraps a member command so it runs inside the guard hook when one is set, and directly
    // otherwise.
    const auto guarded = [this](void (FavouritesPanel::*command)()) {
        return [this, command] {
            if (m_hooks.guard)
                m_hooks.guard([this, command] { (this->*command)(); });
            else
                (this->*command)();
        };
    };
    connect(openCopyAction, &QAction::triggered, this, guarded(&FavouritesPanel::openSelectedCopy));
    connect(exportAction, &QAction::triggered, this, guarded(&FavouritesPanel::exportSelected));
    connect(tree, &FavouritesTree::menuRequested, menu, [this](const QPoint& pos) { menu->popup(pos); });

    m_tbl.setTableName("news");
    // stored turns true only once storeTitle has returned; if the guard does not let step finish,
    // the writer answers false and the model keeps the old caption.
    m_model->setTitleWriter([this](long long id, const QString& title) {
        bool stored = false;
        const auto step = [&] {
            storeTitle(id, title);
            stored = true;
        };
        if (m_hooks.guard)
            m_hooks.guard(step);
        else
            step();
        return stored;
    });
}

// Setting the shared flag makes the worker's progress callback answer false; join then waits for
// the worker to end before the panel goes.
FavouritesPanel::~FavouritesPanel() {
    if (m_exporter.joinable()) {
        *m_stopExport = true;
        m_exporter.join();
    }
}

void FavouritesPanel::setHooks(Hooks hooks) { m_hooks = std::move(hooks); }

void FavouritesPanel::setDatabase(store::Database* database) {
    m_qryfav.setDatabase(database);
    m_tbl.setDatabase(database);
    m_edit.setDatabase(database);
}

// Throws StoreError until setDatabase has given the queries a database.
store::Database& FavouritesPanel::database() const {
    if (!m_qryfav.database())
        throw store::StoreError("The favourites have no database");
    return *m_qryfav.database();
}

// p2 is bound only when given, so a one-parameter statement never sees a p2.
void FavouritesPanel::run(const char* statement, long long p1, std::optional<long long> p2) {
    m_edit.clear();
    m_edit.add(statement);
    m_edit.setParam("p1", p1);
    if (p2)
        m_edit.setParam("p2", *p2);
    m_edit.execute();
}

// ---------------------------------------------------------------- building and selecting

void FavouritesPanel::reload() {
    // Expanded nodes are recorded by autoid because the rebuild replaces every item and so
    // invalidates all indexes. The walk enters only expanded nodes, since nothing beneath a
    // collapsed one shows.
    std::vector<long long> expanded;
    std::vector<QModelIndex> pending{QModelIndex()};
    while (!pending.empty()) {
        const QModelIndex at = pending.back();
        pending.pop_back();
        for (int r = 0; r < m_model->rowCount(at); ++r) {
            const QModelIndex child = m_model->index(r, 0, at);
            if (m_model->hasChildren(child) && tree->isExpanded(child)) {
                expanded.push_back(idOf(child));
                pending.push_back(child);
            }
        }
    }
    const std::optional<long long> selected = selectedId();
    reloadModel();
    // A parent is always recorded before its children, so each node is expanded after the nodes
    // above it.
    for (long long id : expanded)
        tree->expand(m_model->indexOfId(id));
    if (selected)
        tree->setCurrentIndex(m_model->indexOfId(*selected));
}

void FavouritesPanel::collapseAll() { tree->collapseAll(); }

void FavouritesPanel::reloadModel() {
    // A file whose copies' tables cannot be made still shows its tree, unmarked.
    try {
        // The kept ids must be set before the model reloads, since the model marks kept items only
        // while rebuilding.
        store::EnsureKeptCopies(database());
        m_model->setKeptIds(store::KeptIds(database()));
    } catch (const store::StoreError&) {
        m_model->setKeptIds({});
    }
    m_model->reload(m_qryfav);
}

void FavouritesPanel::refreshCopies() { reload(); }

void FavouritesPanel::openSelectedCopy() {
    const QModelIndex node = tree->currentIndex();
    if (!node.isValid() || isFolder(node) || !m_hooks.openCopy)
        return;
    // Nothing opens when no copy is stored for the item.
    if (const std::optional<store::KeptCopy> copy = store::ReadCopy(database(), idOf(node)))
        m_hooks.openCopy(*copy);
}

void FavouritesPanel::exportSelected() {
    const QModelIndex node = tree->currentIndex();
    if (!node.isValid() || !isFolder(node) || !m_hooks.exportFileName || isExporting())
        return;
    const QString file = m_hooks.exportFileName(node.data().toString() + QStringLiteral(".html"));
    if (file.isEmpty())
        return;
    // The worker opens its own connection to the same file by name instead of sharing this
    // thread's.
    const std::string newsFile = database().fileName();
    // The tree is taken as shown; the items' dates and kept texts, which may run to
    // megabytes each, are read and written by the worker.
    ExportNode folder = ExportTree(*m_model, node);
    // The flag is shared, so it lives as long as the worker holds it; cancelling the progress
    // prompt sets it too.
    auto stop = std::make_shared<std::atomic_bool>(false);
    m_stopExport = stop;
    m_hooks.prompts->progressBegin(QStringLiteral("正在导出到 %1 ...").arg(QFileInfo(file).fileName()),
                                   [stop] { *stop = true; });
    QPointer<FavouritesPanel> self(this);
    m_exporter = std::thread([self, stop, newsFile, file, folder = std::move(folder)] {
        ExportOutcome outcome;
        try {
            store::Database db(newsFile, "export");
            db.open();
            int shown = -1;
            outcome = WriteFolderExport(db, folder, file, [&](int done, int total) {
                // Progress is posted only when the whole percent changes, so 5000 items cause at
                // most 101 posts; a total of zero counts as 100.
                const int percent = total > 0 ? done * 100 / total : 100;
                if (percent != shown) {
                    shown = percent;
                    // Runs on the panel's thread and checks self again, since the panel may be
                    // gone or the export over by then.
                    QMetaObject::invokeMethod(self, [self, done, total] {
                        if (self && self->isExporting())
                            self->m_hooks.prompts->progressUpdate(done, total);
                    });
                }
                return !*stop;
            });
        } catch (const std::exception& e) {
            // An exception from opening or writing becomes the error shown to the user.
            outcome.error = QStringLiteral("无法读取收藏，没有导出：%1").arg(QString::fromUtf8(e.what()));
        }
        QMetaObject::invokeMethod(self, [self, file, outcome] {
            if (self)
                self->exportEnded(file, outcome.error, outcome.cancelled, outcome.items);
        });
    });
}

void FavouritesPanel::exportEnded(const QString& file, const QString& error, bool cancelled, int items) {
    // Posting this call is the worker's last act, so join returns promptly and leaves m_exporter
    // free for the next export.
    m_exporter.join();
    m_hooks.prompts->progressEnd();
    // An error is always reported; a cancelled export ends silently; only a finished one emits
    // exported.
    if (!error.isEmpty())
        m_hooks.prompts->error(error);
    else if (!cancelled)
        emit exported(file, items);
}

std::optional<long long> FavouritesPanel::selectedId() const {
    const QModelIndex current = tree->currentIndex();
    return current.isValid() ? std::optional<long long>(idOf(current)) : std::nullopt;
}

bool FavouritesPanel::selectId(long long id) {
    const QModelIndex node = m_model->indexOfId(id);
    if (!node.isValid())
        return false;
    // Ancestors are expanded first so the node is visible before it becomes current and is
    // scrolled to.
    for (QModelIndex up = node.parent(); up.isValid(); up = up.parent())
        tree->expand(up);
    tree->setCurrentIndex(node);
    tree->scrollTo(node);
    return true;
}

// ---------------------------------------------------------------- the menu's commands

void FavouritesPanel::appendFolder(long long parentId) {
    m_tbl.append();
    m_tbl.setField("pr_parent", parentId);
    m_tbl.setField("imageindex", static_cast<std::int64_t>(store::Folder));
    m_tbl.setField("title", QStringLiteral("新建文件夹").toStdString());
    m_tbl.post();
    // The new row's autoid is read after post and used to find the folder once the model is
    // rebuilt.
    const long long id = m_tbl.fieldAsInteger("autoid");
    reloadModel();
    // The tree collapses, selectId reopens only the new folder's ancestors, and the editor opens
    // so the user can type its name at once.
    tree->collapseAll();
    if (selectId(id))
        tree->edit(tree->currentIndex());
}

void FavouritesPanel::newRootFolder() {
    const UpdatesSuspended frozen(tree);
    appendFolder(store::kTopLevel);
}

void FavouritesPanel::newSubFolder() {
    const QModelIndex node = tree->currentIndex();
    if (!node.isValid())
        return;
    // A folder can be added only beneath a folder; a filed item as current gets a message instead.
    if (!isFolder(node)) {
        m_hooks.prompts->message(QStringLiteral("只能在文件夹下新建文件夹"));
        return;
    }
    const UpdatesSuspended frozen(tree);
    appendFolder(idOf(node));
}

void FavouritesPanel::renameSelected() {
    const QModelIndex node = tree->currentIndex();
    if (node.isValid())
        tree->edit(node);
}

void FavouritesPanel::storeTitle(long long id, const QString& title) {
    m_edit.clear();
    m_edit.add(store::sql::kRenameFavourite);
    m_edit.setParam("p1", id);
    m_edit.setParam("p2", title.toStdString());
    m_edit.execute();
}

void FavouritesPanel::deleteSelected() {
    const QModelIndex node = tree->currentIndex();
    if (!node.isValid())
        return;
    // Asked with the toolkit's own OK and Cancel captions, as the program always has.
    if (!m_hooks.prompts->confirmWith(
            QStringLiteral("Do you want to delete the item \"%1\"").arg(node.data().toString()),
            QCoreApplication::translate("QPlatformTheme", "OK"),
            QCoreApplication::translate("QPlatformTheme", "Cancel")))
        return;
    // Deepest first, so every row is deleted before the folder it hangs from; all deletions run in
    // one write transaction.
    const std::vector<long long> ids = m_model->subtreeIds(node);
    const QModelIndex parent = node.parent();
    // Taken before the deletion, because the reload invalidates node; the parent becomes current
    // afterwards.
    const std::optional<long long> parentId = parent.isValid() ? std::optional<long long>(idOf(parent)) : std::nullopt;
    database().writeTransaction([&] {
        for (long long id : ids)
            run(store::sql::kDeleteFavourite, id);
    });
    reload();
    if (parentId)
        selectId(*parentId);
}

void FavouritesPanel::openSelected() {
    const QModelIndex current = tree->currentIndex();
    // Rows without an id are ignored, and a folder or a blank link opens nothing.
    if (!current.isValid() || current.data(FavouritesModel::IdRole).isNull())
        return;
    const QString link = current.data(FavouritesModel::LinkRole).toString();
    if (!isFolder(current) && !link.trimmed().isEmpty())
        m_hooks.openArticle(link);
}

// ---------------------------------------------------------------- filing, moving, copying

void FavouritesPanel::fileListItem(long long folderId) {
    // An item not yet filed is not in the tree, so indexOfId gives an invalid index, isWithin is
    // false, and the filing goes ahead.
    const long long item = m_hooks.selectedListItem();
    // A filed item may hold folders of its own; filing it into one of them would hang
    // it from itself.
    if (FavouritesModel::isWithin(m_model->indexOfId(folderId), m_model->indexOfId(item)))
        return;
    m_hooks.markListItemFiled(item);
    run(store::sql::kFileIntoFolder, item, folderId);
    m_hooks.refreshSummary();
    if (m_hooks.keepCopy)
        m_hooks.keepCopy(item);
    reloadModel();
    // The tree collapses to the filed item's path, and the item itself is then expanded.
    tree->collapseAll();
    if (selectId(item))
        tree->expand(tree->currentIndex());
}

long long FavouritesPanel::copySubtree(const QModelIndex& node, long long parentId) {
    std::optional<long long> top;
    // Walked with a stack: each node is copied before its children are pushed, so every child is
    // inserted under the copy of its own parent. For example, copying A holding B into C gives A'
    // under C, then B' under A'. node must be valid.
    std::vector<std::pair<QStandardItem*, long long>> pending{{m_model->itemFromIndex(node), parentId}};
    while (!pending.empty()) {
        const auto [item, parent] = pending.back();
        pending.pop_back();
        const long long original = item->data(FavouritesModel::IdRole).toLongLong();
        run(store::sql::kCopyFavourite, original, parent);
        m_edit.clear();
        m_edit.add(store::sql::kLastInsertedId);
        m_edit.open();
        const long long copy = m_edit.fieldAsInteger("id");
        // A copied item keeps what was kept of its page.
        store::DuplicateCopy(database(), original, copy);
        // The first node copied is node itself, so its copy is the id returned for selection.
        if (!top)
            top = copy;
        for (int r = 0; r < item->rowCount(); ++r)
            pending.emplace_back(item->child(r), copy);
    }
    return *top;
}

QModelIndex FavouritesPanel::draggedNode(const QDropEvent* event) const {
    const QMimeData* mime = event->mimeData();
    if (!mime || !mime->hasFormat(QLatin1String(kNodeMimeType)))
        return {};
    bool ok = false;
    // The payload is the node's autoid as text; one that does not parse, or is no longer in the
    // tree, gives an invalid index.
    const long long id = mime->data(QLatin1String(kNodeMimeType)).toLongLong(&ok);
    return ok ? m_model->indexOfId(id) : QModelIndex();
}

std::optional<Qt::DropAction> FavouritesPanel::nodeDropAction(const QDropEvent* event) const {
    const QModelIndex source = draggedNode(event);
    const QModelIndex target = tree->indexAt(event->position().toPoint());
    // A node cannot go onto itself or anything beneath it. With Ctrl held it is copied, even into
    // its own parent. A move into its current parent would change nothing and is refused.
    if (!source.isValid() || !target.isValid() || FavouritesModel::isWithin(target, source))
        return std::nullopt;
    if (event->modifiers() & Qt::ControlModifier)
        return Qt::CopyAction;
    if (target == source.parent())
        return std::nullopt;
    return Qt::MoveAction;
}

void FavouritesPanel::mouseDown(Qt::MouseButton, const QPoint& pos) {
    const QModelIndex node = tree->indexAt(pos);
    // Any button makes the node under the pointer current, so the context menu acts on the node
    // clicked.
    if (node.isValid() && node != tree->currentIndex())
        tree->setCurrentIndex(node);
}

void FavouritesPanel::keyDown(int key) {
    if (key == Qt::Key_Delete)
        deleteSelected();
}

void FavouritesPanel::dragOver(QDragMoveEvent* event) {
    std::optional<Qt::DropAction> action;
    // A list item may be dropped only on a folder and only as a copy; a tree node follows
    // nodeDropAction.
    if (ui::DraggedItem(event->mimeData())) {
        const QModelIndex target = tree->indexAt(event->position().toPoint());
        if (target.isValid() && isFolder(target))
            action = Qt::CopyAction;
    } else {
        action = nodeDropAction(event);
    }
    if (action) {
        event->setDropAction(*action);
        event->accept();
    } else {
        event->ignore();
    }
}

void FavouritesPanel::drop(QDropEvent* event) {
    // Ignored first, so every early return leaves the drop refused.
    event->ignore();
    const QModelIndex target = tree->indexAt(event->position().toPoint());
    if (ui::DraggedItem(event->mimeData())) {
        if (!target.isValid() || !isFolder(target))
            return;
        fileListItem(idOf(target));
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    const std::optional<Qt::DropAction> action = nodeDropAction(event);
    if (!action)
        return;
    const QModelIndex source = draggedNode(event);
    const long long targetId = idOf(target);
    long long shown = idOf(source);
    // shown starts as the moved node's id and becomes the new copy's id for a copy, so either way
    // the node in its new place is selected after reload.
    database().writeTransaction([&] {
        if (*action == Qt::CopyAction)
            shown = copySubtree(source, targetId);
        else
            run(store::sql::kMoveFavourite, shown, targetId);
    });
    reload();
    selectId(shown);
    event->setDropAction(*action);
    event->accept();
}

} // namespace velmora::favourites
