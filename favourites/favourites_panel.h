#pragma once

#include "store/query.h"
#include "store/table.h"

#include <QWidget>

#include <functional>

class QTreeView;

namespace velmora::store {
class Database;
}

namespace velmora::favourites {

class FavouritesModel;

/// The favourites tree: folders the user makes and the items filed in them. It
/// owns the tree view, its model and its queries; the window places it and
/// forwards the tree's fixed-name handlers here.
class FavouritesPanel : public QWidget {
    Q_OBJECT
public:
    /// What the panel needs from the window.
    struct Hooks {
        std::function<void(const QString&)> openArticle; ///< may throw
        std::function<void(const QString&)> message;     ///< plain message box
    };

    explicit FavouritesPanel(QWidget* parent = nullptr);
    ~FavouritesPanel() override;

    void setHooks(Hooks hooks);
    /// The news database the panel's queries run on; the caller keeps it open.
    void setDatabase(store::Database* database);

    /// Rebuilds the tree from the favourites statement. Throws StoreError and then
    /// keeps the tree as it was.
    void reload();
    /// Collapses every node.
    void collapseAll();
    /// Opens the selected filed item's link in an article window; a folder or a
    /// blank link opens nothing.
    void openSelected();

    QTreeView* tree;
    FavouritesModel* model() const { return m_model; }

private:
    store::Query m_qryfav;
    store::Table m_tbl;
    FavouritesModel* m_model;
    Hooks m_hooks;
};

} // namespace velmora::favourites
