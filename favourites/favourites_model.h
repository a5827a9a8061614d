#pragma once

#include <QStandardItemModel>

namespace velmora::store {
class Query;
}

namespace velmora::favourites {

/// The favourites tree: folders and the items filed in them, each under the folder
/// its pr_parent names; a row whose parent is no folder shown stands at the top.
class FavouritesModel : public QStandardItemModel {
    Q_OBJECT
public:
    using QStandardItemModel::QStandardItemModel;

    /// Role holding a filed item's link.
    static constexpr int LinkRole = Qt::UserRole + 1;
    /// Role holding the row's autoid.
    static constexpr int IdRole = Qt::UserRole + 2;
    /// Role holding true for a folder.
    static constexpr int FolderRole = Qt::UserRole + 3;

    /// Rebuilds the tree from the favourites statement, run on the given query.
    /// Throws StoreError and then keeps the tree as it was.
    void reload(store::Query& query);
};

} // namespace velmora::favourites
