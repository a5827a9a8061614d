#include "favourites/favourites_model.h"

#include "store/query.h"
#include "store/item_codes.h"
#include "ui_common/pictures.h"
#include "store/statements.h"

#include <map>
#include <vector>

namespace velmora::favourites {

void FavouritesModel::reload(store::Query& query) {
    query.clear();
    query.add(store::sql::kFavouriteRows);
    query.open();
    struct Row {
        long long id, parent;
        QStandardItem* item;
    };
    std::vector<Row> rows;
    std::map<long long, QStandardItem*> folders;
    for (; !query.eof(); query.next()) {
        const bool folder = query.fieldAsInteger("imageindex") == store::Folder;
        auto* item = new QStandardItem(QString::fromStdString(query.fieldAsText("title")));
        item->setIcon(QIcon(folder ? ui::FolderPicture() : ui::GridPicture(store::Favourite)));
        item->setEditable(false);
        item->setData(QString::fromStdString(query.fieldAsText("link")), LinkRole);
        const long long id = query.fieldAsInteger("autoid");
        item->setData(id, IdRole);
        item->setData(folder, FolderRole);
        if (folder)
            folders[id] = item;
        rows.push_back({id, query.fieldAsInteger("pr_parent"), item});
    }
    query.first();
    clear();
    for (const Row& r : rows) {
        auto it = folders.find(r.parent);
        if (it != folders.end() && it->second != r.item)
            it->second->appendRow(r.item);
        else
            appendRow(r.item);
    }
}

} // namespace velmora::favourites
