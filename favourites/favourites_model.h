#pragma once

#include <QCollator>
#include <QStandardItemModel>

#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace velmora::store {
class Query;
}

namespace velmora::favourites {

/// The favourites tree: folders and the items filed in them, each node under the
/// node its pr_parent names, captions in the locale's order on every level.
class FavouritesModel : public QStandardItemModel {
    Q_OBJECT
public:
    explicit FavouritesModel(QObject* parent = nullptr);

    /// Role holding a filed item's link.
    static constexpr int LinkRole = Qt::UserRole + 1;
    /// Role holding the row's autoid.
    static constexpr int IdRole = Qt::UserRole + 2;
    /// Role holding true for a folder.
    static constexpr int FolderRole = Qt::UserRole + 3;

    /// Role holding true for a filed item that has a kept copy.
    static constexpr int KeptRole = Qt::UserRole + 4;

    /// The items that have a kept copy, marked at the next reload.
    void setKeptIds(std::unordered_set<long long> ids) { m_kept = std::move(ids); }

    /// Stores a caption typed into a node before the tree shows it; false keeps the
    /// old caption. Unset, a typed caption is shown and stored nowhere.
    using TitleWriter = std::function<bool(long long id, const QString& title)>;
    void setTitleWriter(TitleWriter writer) { m_writeTitle = std::move(writer); }

    /// Rebuilds the tree from the favourites statement, run on the given query.
    /// Throws StoreError and then keeps the tree as it was.
    void reload(store::Query& query);

    /// The node of a row, or an invalid index when the tree does not show it.
    QModelIndex indexOfId(long long id) const;
    /// The autoids of a node and every node beneath it, the deepest first.
    std::vector<long long> subtreeIds(const QModelIndex& node) const;
    /// True when node is the other node or lies beneath it.
    static bool isWithin(const QModelIndex& node, const QModelIndex& other);

    /// Whether one caption comes before another in the order the tree uses.
    bool captionLess(const QString& a, const QString& b) const { return m_collator.compare(a, b) < 0; }

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

private:
    QCollator m_collator;
    TitleWriter m_writeTitle;
    std::unordered_map<long long, QStandardItem*> m_byId;
    std::unordered_set<long long> m_kept;
};

} // namespace velmora::favourites
