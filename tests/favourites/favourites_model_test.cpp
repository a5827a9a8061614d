/*
 * Tests how FavouritesModel builds its tree from news rows. Folders hold their children, deleted
 * rows stay out, and every row reaches a parent or the top whatever order it was listed in.
 * Siblings sort by Chinese collation, and nodes expose their roles and icons. ModelTest sets a
 * Chinese default locale around each test. build inserts rows, links parents by caption, reloads
 * and returns the tree as text from shape. Tests that build more than once clear the news table in
 * between.
 */
#include "favourites/favourites_model.h"
#include "store/database.h"
#include "store/query.h"
#include "support/news_fixture.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

// Failures print captions as text.
static void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

using namespace velmora;
using favourites::FavouritesModel;

namespace {

// The tree as text: captions, children in brackets, siblings in the model's order.
QString shape(const QStandardItem* parent) {
    QStringList parts;
    for (int r = 0; r < parent->rowCount(); ++r) {
        const QStandardItem* child = parent->child(r);
        // A node with children prints as caption[children]; a leaf prints its caption alone.
        parts << (child->hasChildren() ? child->text() + QLatin1Char('[') + shape(child) + QLatin1Char(']')
                                       : child->text());
    }
    return parts.join(QLatin1Char(','));
}

class ModelTest : public ::testing::Test {
protected:
    // Set before each test so collation follows Chinese reading order. TearDown restores the C
    // locale so other suites are unaffected.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    // Rows in the order given (so in autoid order), then each row's parent by caption;
    // "-" for the top, "?" for a row that does not exist.
    struct Listed {
        const char* title;
        const char* parent;
        // A folder is inserted with flag 0 and imageindex 0, and an item with flag 3 and
        // imageindex 1.
        bool folder = true;
        // Passed on to the row; the case with 1 shows such a row staying out of the tree.
        int del = 0;
    };
    // Works in two passes. Every row is inserted first, so ids holds each caption's autoid, and
    // only then are parents set, which lets a row name a parent listed after it. A repeated
    // caption overwrites its ids entry, so a parent named by it is the last row with that caption.
    QString build(const std::vector<Listed>& rows) {
        std::map<std::string, long long> ids;
        for (const Listed& s : rows)
            ids[s.title] = test::insertRow(
                f.db, {.title = s.title, .flag = s.folder ? 0 : 3, .imageindex = s.folder ? 0 : 1, .del = s.del});
        for (const Listed& s : rows) {
            const std::string parent = s.parent;
            // -1 puts a row at the top and 999999 is an autoid no row has. Any other caption must
            // appear in the list, or at throws.
            test::setParent(f.db, ids[s.title], parent == "-" ? -1 : parent == "?" ? 999999 : ids.at(parent));
        }
        // The model reads through a Query on the fixture's open database.
        store::Query q(&f.db);
        model.reload(q);
        return shape(model.invisibleRootItem());
    }

    test::OpenNewsFile f;
    FavouritesModel model;
};

// Only rows linked into the tree appear: plain news, inserted with default fields, and the deleted
// folder are both absent.
TEST_F(ModelTest, FoldersHoldTheirItemsAndDeletedRowsStayOut) {
    const auto top = test::insertRow(f.db, {.title = "站长工具", .pubdate = "", .imageindex = 0});
    // Inserted with default fields, this row never shows in the tree.
    test::insertRow(f.db, {.title = "plain news"});
    test::insertRow(f.db, {.title = "gone", .pubdate = "", .imageindex = 0, .del = 1});
    test::setParent(f.db, top, -1);
    const auto sub = test::insertRow(f.db, {.title = "子文件夹", .pubdate = "", .imageindex = 0});
    const auto filed = test::insertRow(f.db, {.title = "filed", .link = "http://x/f", .flag = 3, .imageindex = 1});
    test::setParent(f.db, sub, top);
    test::setParent(f.db, filed, sub);
    store::Query fav(&f.db);
    model.reload(fav);
    EXPECT_EQ(shape(model.invisibleRootItem()), "站长工具[子文件夹[filed]]");
    // indexOfId finds a node at any depth by autoid. Its roles then give the stored link, the
    // autoid and whether it is a folder.
    const QModelIndex item = model.indexOfId(filed);
    EXPECT_EQ(item.data(FavouritesModel::LinkRole).toString(), "http://x/f");
    EXPECT_EQ(item.data(FavouritesModel::IdRole).toLongLong(), filed);
    EXPECT_FALSE(item.data(FavouritesModel::FolderRole).toBool());
    EXPECT_TRUE(model.indexOfId(sub).data(FavouritesModel::FolderRole).toBool());

    // With the file closed, reload throws StoreError, and the tree built before must survive it.
    f.db.close();
    EXPECT_THROW(model.reload(fav), store::StoreError);
    EXPECT_EQ(shape(model.invisibleRootItem()), "站长工具[子文件夹[filed]]") << "a failed reload keeps the tree";
}

// A row whose parent is missing, deleted or itself goes to the top. The members of a loop all go
// to the top, yet rows hanging off a loop member still sit under it. A filed item can hold
// children too.
TEST_F(ModelTest, EveryRowFindsItsParentWhateverTheOrderOrItsTopOtherwise) {
    struct Case {
        const char* what;
        std::vector<Listed> rows;
        const char* tree;
    };
    const Case cases[] = {
        {"a subfolder listed before its parent", {{"b子", "a父"}, {"a父", "-"}}, "a父[b子]"},
        {"a chain listed backwards", {{"c", "b"}, {"b", "a"}, {"a", "-"}}, "a[b[c]]"},
        {"a node under a filed item", {{"f", "-"}, {"i", "f", false}, {"j", "i", false}}, "f[i[j]]"},
        {"a parent that does not exist", {{"a", "?"}, {"b", "a", false}}, "a[b]"},
        {"a parent deleted", {{"a", "-", true, 1}, {"b", "a"}}, "b"},
        {"a row naming itself", {{"a", "a"}, {"b", "a", false}}, "a[b]"},
        {"two rows naming each other, one holding a third", {{"a", "b"}, {"b", "a"}, {"c", "a", false}}, "a[c],b"},
        {"a loop of three under nothing, with a branch off it",
         {{"a", "c"}, {"b", "a"}, {"c", "b"}, {"d", "-"}, {"e", "b"}},
         "a,b[e],c,d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty news table, so captions from earlier cases cannot be
        // matched.
        f.db.exec("delete from news");
        EXPECT_EQ(build(c.rows), c.tree);
    }
}

// Both rows captioned 上海 stay. The children of 北京 sort by the same reading order as the top level.
TEST_F(ModelTest, CaptionsFollowTheChineseOrderOnEveryLevel) {
    // Code point order would put 上 and 中 before 北; the reading (bei, shang, zhong) does not.
    EXPECT_EQ(build({{"中国", "-"},
                     {"北京", "-"},
                     {"上海", "-"},
                     {"上海", "-"},
                     {"中关村", "北京"},
                     {"朝阳", "北京"},
                     {"昌平", "北京"}}),
              "北京[昌平,朝阳,中关村],上海,上海,中国");
}

// The second build lists the rows in another order. Matching the first shows that insertion order
// does not decide, and a sorts first.
TEST_F(ModelTest, CaseDecidesTheOrderOfCaptionsOtherwiseAlike) {
    // Alike but for case, both stay and always in the same order.
    const QString once = build({{"b", "-"}, {"B", "-"}, {"a", "-"}});
    f.db.exec("delete from news");
    EXPECT_EQ(build({{"a", "-"}, {"B", "-"}, {"b", "-"}}), once);
    EXPECT_EQ(once.split(QLatin1Char(',')).size(), 3);
    EXPECT_TRUE(once.startsWith(QLatin1String("a,")));
}

TEST_F(ModelTest, NodesShowTheirKindAndCaption) {
    build({{"folder", "-"}, {"item", "folder", false}});
    // The folder is the first row inserted into a fresh file, so it is taken to have autoid 1.
    const QModelIndex folder = model.indexOfId(1);
    const QModelIndex item = model.index(0, 0, folder);
    const QIcon folderIcon = folder.data(Qt::DecorationRole).value<QIcon>();
    // A folder's On and Off pixmaps must differ, the On one being the expanded drawing. An item's
    // icon must differ from a closed folder's, and the accessible text is the caption.
    EXPECT_NE(folderIcon.pixmap(16, QIcon::Normal, QIcon::On).toImage(),
              folderIcon.pixmap(16, QIcon::Normal, QIcon::Off).toImage())
        << "an expanded folder is drawn open";
    EXPECT_NE(item.data(Qt::DecorationRole).value<QIcon>().pixmap(16).toImage(),
              folderIcon.pixmap(16, QIcon::Normal, QIcon::Off).toImage());
    EXPECT_EQ(folder.data(Qt::AccessibleTextRole).toString(), "folder");
    EXPECT_EQ(item.data(Qt::AccessibleTextRole).toString(), "item");
}

// With autoids 1 to 5 for a to e, the subtree of a must hold four ids. c comes before b, and both
// b and d come before a. e never appears, being a separate root.
TEST_F(ModelTest, SubtreeListsEveryNodeAfterEverythingBeneathIt) {
    build({{"a", "-"}, {"b", "a"}, {"c", "b", false}, {"d", "a", false}, {"e", "-"}});
    const std::vector<long long> ids = model.subtreeIds(model.indexOfId(1));
    ASSERT_EQ(ids.size(), 4u);
    const auto at = [&](long long id) { return std::find(ids.begin(), ids.end(), id) - ids.begin(); };
    EXPECT_LT(at(3), at(2));
    EXPECT_LT(at(2), at(1));
    EXPECT_LT(at(4), at(1));
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 5), 0);
}

} // namespace
