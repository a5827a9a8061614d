/*
 * Drives the favourites tree through the main window: day list rows dropped on a folder, deletion
 * from the list, folder commands and their errors. The fixture inserts a top-level folder and two
 * items. The field helper reads stored columns back, dropRowOnFolder sends a drag enter and a drop
 * to the tree's viewport at the folder, and rowOf finds an item's grid row by its id.
 */
#include "daylist/day_list_panel.h"
#include "favourites/favourites_model.h"
#include "favourites/favourites_panel.h"
#include "shell_fixture.h"
#include "ui_common/item_drag.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>

using namespace velmora;
using namespace velmora::test;

namespace {

// The main window with one folder in the favourites and two of today's items listed.
class FavouritesWindowTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // A row with imageindex 0 and parent -1 is a top-level folder, the same values a folder
        // made by the menu command gets.
        folder = insertRow(nd, {.title = "收藏夹", .pubdate = "", .imageindex = 0});
        nd.exec("update news set pr_parent=-1 where autoid=" + std::to_string(folder));
        first = insertRow(nd, {.title = "first"});
        insertRow(nd, {.title = "second"});
    }
    // -99 stands for "no such row", which lets a test see that a row was deleted.
    long long field(long long id, const char* name) {
        store::Query q(&nd);
        q.add(std::string("select ") + name + " as v from news where autoid=:p1");
        q.setParam("p1", id);
        q.open();
        return q.eof() ? -99 : q.fieldAsInteger("v");
    }
    // A day list row dropped on the folder, delivered to the tree as a real drop is.
    bool dropRowOnFolder() {
        favourites::FavouritesPanel& panel = *window->favourites();
        // The drop lands at the centre of the folder's row in the tree.
        const QPoint at = panel.tree->visualRect(panel.model()->indexOfId(folder)).center();
        QMimeData mime;
        mime.setData(QLatin1String(ui::kItemMimeType), QByteArray::number(first));
        // A drop goes only to a widget that took the drag's entering.
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window->DBTreeView1->viewport(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        // The tree takes the entering as a copy.
        EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window->DBTreeView1->viewport(), &drop);
        return drop.isAccepted();
    }
    int rowOf(long long id) const {
        // Rows are found by the id column, since sorting can move them; -1 means the item is not
        // listed.
        for (int r = 0; r < window->NextGrid1->model()->rowCount(); ++r)
            if (window->NextGrid1->model()->cellText(daylist::ColId, r).toLongLong() == id)
                return r;
        return -1;
    }

    long long folder = 0, first = 0;
};

TEST_F(FavouritesWindowTest, ADropWithNoRowSelectedShowsTheGridErrorAndChangesNothing) {
    auto& w = make();
    // With no row selected, the drop fails with the grid's index error, and the item's imageindex
    // stays -1, its flag 0 and the folder empty.
    ASSERT_EQ(w.NextGrid1->selectedRow(), -1);
    EXPECT_FALSE(dropRowOnFolder());
    EXPECT_EQ(dialogs.errors, QStringList{"List index out of bounds (-1)."});
    EXPECT_EQ(field(first, "imageindex"), -1);
    EXPECT_EQ(field(first, "flag"), 0);
    EXPECT_EQ(w.NextGrid1->model()->cellInt(daylist::ColFlag, rowOf(first)), 0);
    EXPECT_EQ(w.favourites()->model()->rowCount(w.favourites()->model()->indexOfId(folder)), 0);
}

TEST_F(FavouritesWindowTest, ADroppedRowIsFiledMarkedAndCountedAtOnce) {
    auto& w = make();
    w.NextGrid1->selectRow(rowOf(first));
    ASSERT_EQ(w.dayList()->counts().favourite, 0);
    EXPECT_TRUE(dropRowOnFolder());
    EXPECT_TRUE(dialogs.errors.isEmpty());
    // The item is filed under the folder, given imageindex 1, flagged Favourite in the grid and
    // selected in the tree.
    EXPECT_EQ(field(first, "pr_parent"), folder);
    EXPECT_EQ(field(first, "imageindex"), 1);
    EXPECT_EQ(w.NextGrid1->model()->cellInt(daylist::ColFlag, rowOf(first)), store::Favourite);
    // The favourite count is read on a worker thread, so the test waits for it to settle before
    // checking.
    ASSERT_TRUE(settled()) << "the counts are read on a worker";
    EXPECT_EQ(w.dayList()->counts().favourite, 1) << "the summary line is rewritten";
    EXPECT_EQ(w.favourites()->selectedId(), first);
}

TEST_F(FavouritesWindowTest, AnItemDeletedFromTheListLeavesTheTree) {
    auto& w = make();
    w.NextGrid1->selectRow(rowOf(first));
    ASSERT_TRUE(dropRowOnFolder());
    ASSERT_TRUE(w.favourites()->model()->indexOfId(first).isValid());
    w.NextGrid1->selectRow(rowOf(first));
    // Deleting from the list marks the row del=1, removes it from the tree and leaves the folder
    // in place.
    w.N6Click();
    EXPECT_EQ(field(first, "del"), 1);
    EXPECT_FALSE(w.favourites()->model()->indexOfId(first).isValid());
    EXPECT_TRUE(w.favourites()->model()->indexOfId(folder).isValid());
    EXPECT_TRUE(dialogs.errors.isEmpty());
}

TEST_F(FavouritesWindowTest, MenuCommandsAndTheDeleteKeyRunThroughTheWindow) {
    auto& w = make();
    // The new folder is created with the same stored values as the fixture's folder and comes out
    // selected.
    w.MenuItem1->trigger();
    const auto made = w.favourites()->selectedId();
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(field(*made, "imageindex"), 0);
    EXPECT_EQ(field(*made, "pr_parent"), -1);

    // Leaving the caption as it is closes the editor; the key then goes to the tree.
    w.DBTreeView1->setFocus();
    QApplication::processEvents();
    // The fixture answers the confirmation, and the folder's row is then gone from the table.
    QTest::keyClick(w.DBTreeView1, Qt::Key_Delete);
    EXPECT_EQ(dialogs.questions, QStringList{"Do you want to delete the item \"新建文件夹\""});
    EXPECT_EQ(field(*made, "autoid"), -99);
}

TEST_F(FavouritesWindowTest, AFailingFolderCommandReachesTheErrorDisplay) {
    auto& w = make();
    // The trigger aborts any insert of a folder row, so the command fails inside the database.
    nd.exec("create trigger no_folders before insert on news when new.imageindex=0 "
            "begin select raise(abort, 'no folders'); end");
    w.MenuItem1->trigger();
    EXPECT_EQ(dialogs.errors, QStringList{"no folders."});
    // After a failure the tree's updates are enabled again, so it keeps repainting.
    EXPECT_TRUE(w.DBTreeView1->updatesEnabled());
    w.favourites()->selectId(folder);
    // A second folder command, run with the folder selected, adds a second error.
    w.MenuItem2->trigger();
    EXPECT_EQ(dialogs.errors.size(), 2);
    EXPECT_TRUE(w.DBTreeView1->updatesEnabled());
}

} // namespace
