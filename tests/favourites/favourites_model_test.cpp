#include "store/database.h"
#include "store/query.h"
#include "favourites/favourites_model.h"
#include "support/news_fixture.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(FavouritesModel, FoldersHoldTheirItemsAndDeletedRowsStayOut) {
    test::TempDir dir;
    test::makeNewsFile(dir.file("nd.cfg"));
    store::Database db(dir.file("nd.cfg"), "nd");
    db.open();
    const auto top = test::insertRow(db, {.title = "站长工具", .pubdate = "", .imageindex = 0});
    test::insertRow(db, {.title = "plain news"});
    test::insertRow(db, {.title = "gone", .pubdate = "", .imageindex = 0, .del = 1});
    store::Query q(&db);
    q.add("update news set pr_parent=-1 where autoid=:p1");
    q.setParam("p1", top);
    q.execute();
    const auto sub = test::insertRow(db, {.title = "子文件夹", .pubdate = "", .imageindex = 0});
    const auto filed = test::insertRow(db, {.title = "filed", .link = "http://x/f", .flag = 3, .imageindex = 1});
    for (auto [id, parent] : {std::pair{sub, top}, std::pair{filed, sub}}) {
        store::Query u(&db);
        u.add("update news set pr_parent=:p2 where autoid=:p1");
        u.setParam("p1", id);
        u.setParam("p2", parent);
        u.execute();
    }
    favourites::FavouritesModel model;
    store::Query fav(&db);
    model.reload(fav);
    ASSERT_EQ(model.rowCount(), 1);
    QStandardItem* root = model.item(0);
    EXPECT_EQ(root->text(), "站长工具");
    ASSERT_EQ(root->rowCount(), 1);
    EXPECT_EQ(root->child(0)->text(), "子文件夹");
    ASSERT_EQ(root->child(0)->rowCount(), 1);
    EXPECT_EQ(root->child(0)->child(0)->data(favourites::FavouritesModel::LinkRole).toString(), "http://x/f");

    db.close();
    EXPECT_THROW(model.reload(fav), store::StoreError);
    EXPECT_EQ(model.rowCount(), 1) << "a failed reload keeps the tree";
}
