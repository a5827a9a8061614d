#include "favourites/favourites_model.h"

#include "store/item_codes.h"
#include "store/query.h"
#include "store/statements.h"
#include "ui_common/pictures.h"

#include <algorithm>
#include <string>

namespace velmora::favourites {
namespace {

// A node sorts among its siblings by the model's collation, so a renamed node can
// take its new place without the tree being rebuilt and losing what is expanded.
class Node : public QStandardItem {
public:
    using QStandardItem::QStandardItem;
    bool operator<(const QStandardItem& other) const override {
        const auto* owner = static_cast<const FavouritesModel*>(model());
        return owner ? owner->captionLess(text(), other.text()) : QStandardItem::operator<(other);
    }
};

// The view draws a node's picture in the On state while the node is expanded.
QIcon folderIcon() {
    QIcon icon;
    icon.addPixmap(ui::FolderPicture(false), QIcon::Normal, QIcon::Off);
    icon.addPixmap(ui::FolderPicture(true), QIcon::Normal, QIcon::On);
    return icon;
}

struct Row {
    long long id;
    long long parent;
    QString title;
    QString link;
    bool folder;
};

// Positions of each row's parent row, -1 for a row at the top: one whose parent is
// not shown, names itself, or lies on a parent loop of a hand-edited file. Rows of
// a loop would otherwise hang from each other and from nothing shown, and vanish.
std::vector<int> parentPositions(const std::vector<Row>& rows) {
    const int n = static_cast<int>(rows.size());
    std::unordered_map<long long, int> position;
    position.reserve(rows.size());
    for (int i = 0; i < n; ++i)
        position.emplace(rows[static_cast<size_t>(i)].id, i);
    std::vector<int> up(rows.size(), -1);
    for (int i = 0; i < n; ++i) {
        const auto it = position.find(rows[static_cast<size_t>(i)].parent);
        if (it != position.end() && it->second != i)
            up[static_cast<size_t>(i)] = it->second;
    }
    enum : char { Unseen, OnWalk, Settled };
    std::vector<char> state(rows.size(), Unseen);
    std::vector<int> walk;
    for (int i = 0; i < n; ++i) {
        walk.clear();
        int j = i;
        while (j >= 0 && state[static_cast<size_t>(j)] == Unseen) {
            state[static_cast<size_t>(j)] = OnWalk;
            walk.push_back(j);
            j = up[static_cast<size_t>(j)];
        }
        if (j >= 0 && state[static_cast<size_t>(j)] == OnWalk)
            for (auto k = std::find(walk.begin(), walk.end(), j); k != walk.end(); ++k)
                up[static_cast<size_t>(*k)] = -1;
        for (int k : walk)
            state[static_cast<size_t>(k)] = Settled;
    }
    return up;
}

} // namespace

FavouritesModel::FavouritesModel(QObject* parent) : QStandardItemModel(parent) {
    m_collator.setCaseSensitivity(Qt::CaseSensitive);
}

void FavouritesModel::reload(store::Query& query) {
    query.clear();
    query.add(store::sql::kFavouriteRows);
    query.open();
    std::vector<Row> rows;
    rows.reserve(static_cast<size_t>(query.recordCount()));
    for (; !query.eof(); query.next())
        rows.push_back({query.fieldAsInteger("autoid"), query.fieldAsInteger("pr_parent"),
                        QString::fromStdString(query.fieldAsText("title")),
                        QString::fromStdString(query.fieldAsText("link")),
                        query.fieldAsInteger("imageindex") == store::Folder});
    query.first();

    // Nothing below throws: the old tree goes only once the new one is complete.
    m_collator = QCollator(QLocale());
    m_collator.setCaseSensitivity(Qt::CaseSensitive);
    const std::vector<int> up = parentPositions(rows);
    std::vector<QCollatorSortKey> keys;
    keys.reserve(rows.size());
    for (const Row& r : rows)
        keys.push_back(m_collator.sortKey(r.title));
    std::vector<std::vector<int>> children(rows.size());
    std::vector<int> top;
    for (size_t i = 0; i < rows.size(); ++i)
        (up[i] < 0 ? top : children[static_cast<size_t>(up[i])]).push_back(static_cast<int>(i));
    const auto byCaption = [&keys](int a, int b) {
        return keys[static_cast<size_t>(a)].compare(keys[static_cast<size_t>(b)]) < 0;
    };

    const QIcon folder = folderIcon();
    const QIcon filed(ui::GridPicture(store::Favourite));
    const QIcon kept(ui::KeptPicture());
    std::vector<QStandardItem*> items(rows.size());
    std::unordered_map<long long, QStandardItem*> byId;
    byId.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        auto* item = new Node(r.title);
        const bool hasCopy = !r.folder && m_kept.count(r.id) > 0;
        item->setIcon(r.folder ? folder : hasCopy ? kept : filed);
        item->setData(hasCopy, KeptRole);
        if (hasCopy) {
            item->setToolTip(QStringLiteral("已保存"));
            item->setData(QStringLiteral("已保存"), Qt::AccessibleDescriptionRole);
        }
        item->setData(r.link, LinkRole);
        item->setData(r.id, IdRole);
        item->setData(r.folder, FolderRole);
        items[i] = item;
        byId.emplace(r.id, item);
    }
    const auto sortedItems = [&](std::vector<int>& positions) {
        std::stable_sort(positions.begin(), positions.end(), byCaption);
        QList<QStandardItem*> list;
        list.reserve(static_cast<qsizetype>(positions.size()));
        for (int p : positions)
            list.append(items[static_cast<size_t>(p)]);
        return list;
    };
    for (size_t i = 0; i < rows.size(); ++i)
        if (!children[i].empty())
            items[i]->appendRows(sortedItems(children[i]));
    clear();
    m_byId = std::move(byId);
    // Inserted as a column, every node down to the deepest learns which model holds
    // it; appended as rows, only the top ones would, and a node deeper down would
    // neither announce a change of its caption nor sort by the model's collation.
    appendColumn(sortedItems(top));
}

QModelIndex FavouritesModel::indexOfId(long long id) const {
    const auto it = m_byId.find(id);
    return it == m_byId.end() ? QModelIndex() : indexFromItem(it->second);
}

std::vector<long long> FavouritesModel::subtreeIds(const QModelIndex& node) const {
    // Each node comes before everything beneath it on a walk from the top, so the
    // walk read backwards lists every node after all of its descendants.
    std::vector<long long> out;
    std::vector<QStandardItem*> pending{itemFromIndex(node)};
    while (!pending.empty()) {
        QStandardItem* item = pending.back();
        pending.pop_back();
        if (!item)
            continue;
        out.push_back(item->data(IdRole).toLongLong());
        for (int r = 0; r < item->rowCount(); ++r)
            pending.push_back(item->child(r));
    }
    std::reverse(out.begin(), out.end());
    return out;
}

bool FavouritesModel::isWithin(const QModelIndex& node, const QModelIndex& other) {
    for (QModelIndex at = node; at.isValid(); at = at.parent())
        if (at == other)
            return true;
    return false;
}

QVariant FavouritesModel::data(const QModelIndex& index, int role) const {
    if (role == Qt::AccessibleTextRole)
        return QStandardItemModel::data(index, Qt::DisplayRole);
    return QStandardItemModel::data(index, role);
}

bool FavouritesModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    QStandardItem* item = itemFromIndex(index);
    if (role != Qt::EditRole || !item || !m_writeTitle)
        return QStandardItemModel::setData(index, value, role);
    const QString title = value.toString();
    if (!m_writeTitle(item->data(IdRole).toLongLong(), title))
        return false;
    item->setText(title);
    (item->parent() ? item->parent() : invisibleRootItem())->sortChildren(0);
    return true;
}

} // namespace velmora::favourites
