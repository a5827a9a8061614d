/*
 * Drives FavouritesPanel as a user would on a fresh news file: new folders, in-place renaming,
 * deleting with confirmation, dragging nodes and day list rows, opening links, pointer presses and
 * keys. PanelTest's hooks record opened links, marks, summary refreshes and errors, answer
 * questions through FakePrompts, and supply the selected day list row from listItem. addTree
 * builds one fixed tree and reloads the panel. Results are read back both from the database,
 * through text and rows, and from the model, through tree, so each test checks that storage and
 * display agree.
 */
#include "favourites/favourites_model.h"
#include "favourites/favourites_panel.h"
#include "store/database.h"
#include "store/query.h"
#include "support/fake_prompts.h"
#include "support/news_fixture.h"
#include "ui_common/item_drag.h"

#include <QApplication>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

// Failures print captions as text.
static void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

using namespace velmora;
using favourites::FavouritesModel;
using favourites::FavouritesPanel;

namespace {

// The same caption rendering as the model test, but through the abstract model interface, so it
// reads what the view is given.
QString shape(const QAbstractItemModel& model, const QModelIndex& parent = {}) {
    QStringList parts;
    for (int r = 0; r < model.rowCount(parent); ++r) {
        const QModelIndex child = model.index(r, 0, parent);
        parts << (model.hasChildren(child)
                      ? child.data().toString() + QLatin1Char('[') + shape(model, child) + QLatin1Char(']')
                      : child.data().toString());
    }
    return parts.join(QLatin1Char(','));
}

// A panel on a fresh news file, its window hooks recording what they were asked.
class PanelTest : public ::testing::Test {
protected:
    // A Chinese default locale makes captions sort by reading order, as the expected trees assume.
    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
        panel.setDatabase(&f.db);
        panel.setHooks({
            [this](const QString& link) { opened << link; },
            &prompts,
            [this]() -> long long {
                // Behaves like a list with no selection. The out_of_range escapes to whoever
                // called the hook, as DroppingWithNoRowSelectedChangesNothing expects.
                if (listItem < 0)
                    throw std::out_of_range("List index out of bounds (-1)");
                return listItem;
            },
            [this](long long) { ++marked; },
            [this] { ++summaries; },
            [this](const std::function<void()>& step) {
                // Exceptions thrown inside a step are kept here, so the panel carries on.
                // ARenameTheFileRefusesKeepsTheOldCaption reads the message from errors.
                try {
                    step();
                } catch (const std::exception& e) {
                    errors << QString::fromUtf8(e.what());
                }
            },
        });
        // The panel is shown at a fixed size so rows have real rectangles for drop points, presses
        // and editors.
        panel.resize(300, 500);
        panel.show();
    }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    // A folder gets an empty pubdate, flag 0 and imageindex 0. An item gets a date, flag 3 and
    // imageindex 1. The parent is set after the insert, with -1 meaning the top.
    long long add(const char* title, long long parent, bool folder = true, const std::string& link = {}) {
        const long long id = test::insertRow(f.db, {.title = title,
                                                    .link = link,
                                                    .pubdate = folder ? "" : "2009-05-02",
                                                    .flag = folder ? 0 : 3,
                                                    .imageindex = folder ? 0 : 1});
        test::setParent(f.db, id, parent);
        return id;
    }
    // Two folders, one holding a subfolder with an item and an item of its own:
    //   资料[工具[站长],新闻], 收藏
    void addTree() {
        data = add("资料", -1);
        tools = add("工具", data);
        filed = add("站长", tools, false, "http://x/zz");
        news = add("新闻", data, false, "http://x/xw");
        other = add("收藏", -1);
        // Rows are written straight to the file, so the panel shows them only after this reload.
        panel.reload();
    }
    std::string text(long long id, const char* field) {
        store::Query q(&f.db);
        q.add(std::string("select ") + field + " as v from news where autoid=:p1");
        q.setParam("p1", id);
        q.open();
        return q.eof() ? "<none>" : q.fieldAsText("v");
    }
    int rows() {
        store::Query q(&f.db);
        q.add("select count(*) as n from news");
        q.open();
        return static_cast<int>(q.fieldAsInteger("n"));
    }
    QString tree() const { return shape(*panel.model()); }
    // Selects the node, then takes the centre of its row in viewport coordinates, where drag
    // events and presses are aimed.
    QPoint pointOf(long long id) {
        panel.selectId(id);
        return panel.tree->visualRect(panel.model()->indexOfId(id)).center();
    }
    // The open editor; a closed one lingers hidden until deleted later.
    QLineEdit* editor() const {
        // Only a visible editor counts, which skips the hidden ones left over from earlier cases.
        for (QLineEdit* e : panel.tree->viewport()->findChildren<QLineEdit*>())
            if (e->isVisible())
                return e;
        return nullptr;
    }
    bool expanded(long long id) const { return panel.tree->isExpanded(panel.model()->indexOfId(id)); }

    // A drag over or a drop on the tree at a point, carrying a node or a day list row.
    std::unique_ptr<QMimeData> nodeData(long long id) {
        // The payload is the autoid as decimal text. Node drags and day list rows use different
        // MIME types, which lets the panel tell them apart.
        auto mime = std::make_unique<QMimeData>();
        mime->setData(QLatin1String(favourites::kNodeMimeType), QByteArray::number(id));
        return mime;
    }
    std::unique_ptr<QMimeData> rowData(long long id) {
        auto mime = std::make_unique<QMimeData>();
        mime->setData(QLatin1String(ui::kItemMimeType), QByteArray::number(id));
        return mime;
    }
    bool over(const QMimeData& mime, QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        // The event goes to dragOver directly rather than through the event loop, so whether it
        // was accepted can be read at once. Both copy and move are offered, and the modifiers
        // choose between them.
        QDragMoveEvent e(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, mods);
        panel.dragOver(&e);
        return e.isAccepted();
    }
    bool dropOn(const QMimeData& mime, QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QDropEvent e(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, mods);
        panel.drop(&e);
        return e.isAccepted();
    }
    // Five pixels above the viewport's bottom, which no row of the small trees built here reaches.
    QPoint emptySpace() const { return QPoint(5, panel.tree->viewport()->height() - 5); }

    test::OpenNewsFile f;
    FavouritesPanel panel;

public:
    // The nodes of addTree, public so a table of cases can name them.
    long long data = 0, tools = 0, filed = 0, news = 0, other = 0;

protected:
    test::FakePrompts prompts;
    QStringList opened, errors;
    // -1 means no list row is selected and makes the hook throw. Tests set a real autoid before a
    // drop that should file a row.
    long long listItem = -1;
    int marked = 0, summaries = 0;
};

// ---------------------------------------------------------------- new folders

TEST_F(PanelTest, NewRootFolderIsAppendedCollapsedSelectedAndOpenForRenaming) {
    // Expanding everything first shows that creating a root folder collapses the tree.
    addTree();
    panel.tree->expandAll();
    panel.newRootFolder();
    const long long id = *panel.selectedId();
    // The new row is a top-level folder with the default caption, and it sorts among its siblings
    // at once.
    EXPECT_EQ(text(id, "title"), "新建文件夹");
    EXPECT_EQ(text(id, "pr_parent"), "-1");
    EXPECT_EQ(text(id, "imageindex"), "0");
    EXPECT_EQ(tree(), "收藏,新建文件夹,资料[工具[站长],新闻]");
    EXPECT_FALSE(expanded(data)) << "the tree is collapsed";
    EXPECT_TRUE(panel.tree->isEditing());
    // Updates must be on again after the command, which the failure test also checks.
    EXPECT_TRUE(panel.tree->updatesEnabled());
}

// selected points at a fixture member, so each case reads the autoid addTree gave it.
TEST_F(PanelTest, NewSubFolderGoesIntoTheSelectedFolderOnly) {
    addTree();
    struct Case {
        const char* what;
        long long* selected; // nullptr: nothing selected
        int newRows;
        const char* message;
    };
    const Case cases[] = {
        {"a folder deep down", &tools, 1, nullptr},
        {"a filed item", &filed, 0, "只能在文件夹下新建文件夹"},
        {"nothing", nullptr, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case reloads and collapses so the expansion check sees only what newSubFolder
        // itself opened.
        panel.reload();
        panel.tree->collapseAll();
        if (c.selected)
            panel.selectId(*c.selected);
        else
            panel.tree->setCurrentIndex({});
        // Only a selected item gets the message; with nothing selected the command does nothing
        // and says nothing.
        prompts.messages.clear();
        const int before = rows();
        panel.newSubFolder();
        EXPECT_EQ(rows(), before + c.newRows);
        EXPECT_EQ(prompts.messages, c.message ? QStringList{QString::fromUtf8(c.message)} : QStringList());
        EXPECT_TRUE(panel.tree->updatesEnabled());
        if (c.newRows) {
            const long long id = *panel.selectedId();
            EXPECT_EQ(text(id, "pr_parent"), std::to_string(*c.selected));
            EXPECT_EQ(text(id, "title"), "新建文件夹");
            EXPECT_TRUE(expanded(data) && expanded(tools)) << "its parents are expanded";
            EXPECT_TRUE(panel.tree->isEditing());
            // The editor is closed so the next case does not start while editing.
            panel.tree->closePersistentEditor(panel.tree->currentIndex());
        }
    }
}

// With the file closed, both commands throw StoreError. The tree still has updates on and still
// shows the old nodes.
TEST_F(PanelTest, FailingFolderCommandsGiveTheTreeItsUpdatesBack) {
    addTree();
    panel.selectId(data);
    f.db.close();
    EXPECT_THROW(panel.newRootFolder(), store::StoreError);
    EXPECT_TRUE(panel.tree->updatesEnabled());
    EXPECT_THROW(panel.newSubFolder(), store::StoreError);
    EXPECT_TRUE(panel.tree->updatesEnabled());
    EXPECT_EQ(tree(), "收藏,资料[工具[站长],新闻]");
}

// ---------------------------------------------------------------- renaming

TEST_F(PanelTest, RenamingStoresOnEnterAndOnLeavingAndKeepsTheOldNameOnEscape) {
    struct Case {
        const char* what;
        const char* typed;
        int finish; // a key, or 0 to move the focus away
        const char* stored;
        const char* tree;
    };
    // An empty name and a sibling's name are both stored as typed. The renamed node is re-sorted,
    // so a Latin name moves after the Chinese ones.
    const Case cases[] = {
        {"Enter", "本地", Qt::Key_Return, "本地", "本地,资料[工具[站长],新闻]"},
        {"leaving the editor", "本地", 0, "本地", "本地,资料[工具[站长],新闻]"},
        {"Escape", "本地", Qt::Key_Escape, "收藏", "收藏,资料[工具[站长],新闻]"},
        {"an empty name", "", Qt::Key_Return, "", ",资料[工具[站长],新闻]"},
        {"a sibling's name", "资料", Qt::Key_Return, "资料", "资料,资料[工具[站长],新闻]"},
        {"a Latin name, after the Chinese ones", "Alpha", Qt::Key_Return, "Alpha", "资料[工具[站长],新闻],Alpha"},
    };
    // A second line edit gives the focus somewhere to go, which ends editing without any key.
    QLineEdit elsewhere(&panel);
    elsewhere.show();
    // The panel must be the active window, or focus changes would not reach the editor.
    panel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case rebuilds the tree, since earlier cases renamed 收藏.
        f.db.exec("delete from news");
        addTree();
        panel.selectId(other);
        panel.renameSelected();
        QLineEdit* edit = editor();
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        // Selecting all and then inserting replaces the old caption, as typing over it would.
        edit->selectAll();
        edit->insert(QString::fromUtf8(c.typed));
        if (c.finish)
            QTest::keyClick(edit, static_cast<Qt::Key>(c.finish));
        else
            elsewhere.setFocus();
        // The editor hands its text over only after the key or focus event has been handled.
        QApplication::processEvents();
        EXPECT_FALSE(panel.tree->isEditing());
        EXPECT_EQ(text(other, "title"), c.stored);
        EXPECT_EQ(tree(), c.tree) << "a renamed node takes its place in the order";
        EXPECT_EQ(panel.selectedId(), other);
    }
    EXPECT_TRUE(errors.isEmpty());
}

// news is an item two levels down. Renaming keeps it an item and re-sorts it within its own
// folder.
TEST_F(PanelTest, RenamingAFiledItemDeepDownRenamesTheNewsRowAndMovesIt) {
    addTree();
    panel.selectId(news);
    panel.renameSelected();
    ASSERT_NE(editor(), nullptr);
    editor()->setText(QStringLiteral("Alpha"));
    // The keypad Enter key commits just as Return does in the previous test.
    QTest::keyClick(editor(), Qt::Key_Enter);
    QApplication::processEvents(); // the editor hands its text over once the key is handled
    EXPECT_EQ(text(news, "title"), "Alpha");
    EXPECT_EQ(text(news, "imageindex"), "1");
    EXPECT_EQ(tree(), "收藏,资料[工具[站长],Alpha]") << "Latin letters come after Chinese";
}

TEST_F(PanelTest, RenamingWithNothingSelectedOpensNoEditor) {
    addTree();
    panel.tree->setCurrentIndex({});
    panel.renameSelected();
    EXPECT_EQ(editor(), nullptr);
    EXPECT_FALSE(panel.tree->isEditing());
}

// The trigger aborts any title update. The failure arrives through the error hook, and both the
// stored and the shown caption stay 收藏.
TEST_F(PanelTest, ARenameTheFileRefusesKeepsTheOldCaption) {
    addTree();
    f.db.exec("create trigger frozen before update of title on news begin select raise(abort, 'frozen'); end");
    panel.selectId(other);
    panel.renameSelected();
    editor()->setText(QStringLiteral("本地"));
    QTest::keyClick(editor(), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(errors, QStringList{"frozen"});
    EXPECT_EQ(text(other, "title"), "收藏");
    EXPECT_EQ(tree(), "收藏,资料[工具[站长],新闻]");
}

// ---------------------------------------------------------------- deleting

TEST_F(PanelTest, DeletingAFolderAsksThenTakesEverythingBeneathIt) {
    addTree();
    const int before = rows();
    panel.selectId(data);
    // First a refusal: the question is asked with the toolkit's OK and Cancel buttons, and nothing
    // is deleted.
    prompts.answer = false;
    panel.deleteSelected();
    EXPECT_EQ(prompts.questions, QStringList{"Do you want to delete the item \"资料\""});
    EXPECT_EQ(prompts.buttons, QStringList{"OK|Cancel"}) << "the toolkit's own captions";
    EXPECT_EQ(rows(), before) << "Cancel deletes nothing";

    // A delete trigger logs each removed autoid in order, so the test can check that children go
    // before their parents.
    f.db.exec("create table gone(id integer); create trigger logged after delete on news "
              "begin insert into gone values(old.autoid); end");
    prompts.answer = true;
    panel.deleteSelected();
    // Four rows go: the folder, its subfolder and both items beneath them.
    EXPECT_EQ(rows(), before - 4);
    for (long long id : {data, tools, filed, news})
        EXPECT_EQ(text(id, "autoid"), "<none>");
    EXPECT_EQ(tree(), "收藏");
    std::vector<long long> order;
    store::Query q(&f.db);
    q.add("select id from gone order by rowid");
    for (q.open(); !q.eof(); q.next())
        order.push_back(q.fieldAsInteger("id"));
    const auto at = [&](long long id) { return std::find(order.begin(), order.end(), id) - order.begin(); };
    EXPECT_LT(at(filed), at(tools)) << "what lies beneath goes first";
    EXPECT_LT(at(tools), at(data));
    EXPECT_LT(at(news), at(data));
}

// Deleting a subfolder leaves its parent selected and still expanded.
TEST_F(PanelTest, DeletingANodeInsideKeepsTheRestAndSelectsItsParent) {
    addTree();
    panel.tree->expandAll();
    panel.selectId(tools);
    panel.deleteSelected();
    EXPECT_EQ(tree(), "收藏,资料[新闻]");
    EXPECT_EQ(panel.selectedId(), data);
    EXPECT_TRUE(expanded(data));
}

TEST_F(PanelTest, ADeleteThatFailsPartWayDeletesNothing) {
    addTree();
    // The folder's own row goes last, after everything beneath it.
    f.db.exec("create trigger keep before delete on news when old.autoid=" + std::to_string(data) +
              " begin select raise(abort, 'kept'); end");
    // The folder's own row is deleted last, so the trigger fires only after its children are gone.
    // The unchanged row count proves those deletes were rolled back.
    const int before = rows();
    panel.selectId(data);
    EXPECT_THROW(panel.deleteSelected(), store::StoreError);
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(tree(), "收藏,资料[工具[站长],新闻]");
}

// With no node selected, deleteSelected asks nothing.
TEST_F(PanelTest, DeletingWithNothingSelectedAsksNothing) {
    addTree();
    panel.tree->setCurrentIndex({});
    panel.deleteSelected();
    EXPECT_TRUE(prompts.questions.isEmpty());
}

// ---------------------------------------------------------------- moving and copying

TEST_F(PanelTest, DroppingANodeMovesItOrWithCtrlCopiesIt) {
    // source and target are pointers to members, read after addTree in each case, so they give
    // that case's fresh autoids.
    struct Case {
        const char* what;
        long long PanelTest::*source;
        long long PanelTest::*target;
        Qt::KeyboardModifiers mods;
        const char* tree;
    };
    // Ctrl copies the node with everything under it; without Ctrl the node moves. An item can be
    // dropped onto another item, which then holds it, and a copy may go into the node's own
    // parent.
    const Case cases[] = {
        {"a folder into another", &PanelTest::tools, &PanelTest::other, Qt::NoModifier, "收藏[工具[站长]],资料[新闻]"},
        {"an item onto an item", &PanelTest::news, &PanelTest::filed, Qt::NoModifier, "收藏,资料[工具[站长[新闻]]]"},
        {"a folder copied with what it holds", &PanelTest::tools, &PanelTest::other, Qt::ControlModifier,
         "收藏[工具[站长]],资料[工具[站长],新闻]"},
        {"a copy into its own parent", &PanelTest::news, &PanelTest::data, Qt::ControlModifier,
         "收藏,资料[工具[站长],新闻,新闻]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        f.db.exec("delete from news");
        addTree();
        const auto mime = nodeData(this->*c.source);
        const QPoint at = pointOf(this->*c.target);
        // The drag over and the drop must both be accepted.
        EXPECT_TRUE(over(*mime, at, c.mods));
        EXPECT_TRUE(dropOn(*mime, at, c.mods));
        EXPECT_EQ(tree(), c.tree);
        const QModelIndex shown = panel.tree->currentIndex();
        // A copy has its own autoid, so the check compares captions and requires the target as the
        // parent.
        EXPECT_EQ(shown.data().toString(), panel.model()->indexOfId(this->*c.source).data().toString());
        EXPECT_EQ(shown.parent().data(FavouritesModel::IdRole).toLongLong(), this->*c.target)
            << "the moved or copied node is selected";
    }
}

// The update sets fields that the copy must carry over. The two new rows are the copies of 工具 and
// 站长.
TEST_F(PanelTest, ACopyRepeatsEveryFieldButTheAutoid) {
    addTree();
    f.db.exec("update news set readed=1, source='chinaz' where autoid=" + std::to_string(filed));
    const int before = rows();
    const auto mime = nodeData(tools);
    ASSERT_TRUE(dropOn(*mime, pointOf(other), Qt::ControlModifier));
    EXPECT_EQ(rows(), before + 2);
    // The copy is the only child of 收藏, which had none before.
    const QModelIndex copy = panel.model()->index(0, 0, panel.model()->indexOfId(other));
    const long long copiedFolder = copy.data(FavouritesModel::IdRole).toLongLong();
    const long long copiedItem = panel.model()->index(0, 0, copy).data(FavouritesModel::IdRole).toLongLong();
    EXPECT_NE(copiedItem, filed);
    EXPECT_EQ(text(copiedFolder, "pr_parent"), std::to_string(other));
    EXPECT_EQ(text(copiedItem, "pr_parent"), std::to_string(copiedFolder));
    // Every listed field matches between the copied item and the original.
    for (const char* field : {"title", "link", "pubdate", "source", "readed", "flag", "imageindex", "del"})
        EXPECT_EQ(text(copiedItem, field), text(filed, field)) << field;
}

// Each refused drop must be refused on hover too, and must leave both the rows and the tree as
// they were.
TEST_F(PanelTest, NodeDropsThatWouldChangeNothingOrLoopAreRefused) {
    addTree();
    struct Case {
        const char* what;
        long long PanelTest::*source;
        long long PanelTest::*target; // nullptr: empty space
        Qt::KeyboardModifiers mods;
    };
    // Moving a node to its current parent is refused because it changes nothing. A copy into its
    // own parent is allowed in the previous test.
    const Case cases[] = {
        {"on itself", &PanelTest::data, &PanelTest::data, Qt::NoModifier},
        {"copied onto itself", &PanelTest::data, &PanelTest::data, Qt::ControlModifier},
        {"into something beneath it", &PanelTest::data, &PanelTest::filed, Qt::NoModifier},
        {"copied into something beneath it", &PanelTest::data, &PanelTest::tools, Qt::ControlModifier},
        {"onto empty space", &PanelTest::tools, nullptr, Qt::NoModifier},
        {"moved to where it is", &PanelTest::tools, &PanelTest::data, Qt::NoModifier},
    };
    panel.tree->expandAll();
    const int before = rows();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto mime = nodeData(this->*c.source);
        const QPoint at = c.target ? pointOf(this->*c.target) : emptySpace();
        EXPECT_FALSE(over(*mime, at, c.mods));
        EXPECT_FALSE(dropOn(*mime, at, c.mods));
        EXPECT_EQ(tree(), "收藏,资料[工具[站长],新闻]");
        EXPECT_EQ(rows(), before);
        EXPECT_EQ(text(tools, "pr_parent"), std::to_string(data));
    }
}

// ---------------------------------------------------------------- filing a day list row

TEST_F(PanelTest, ADayListRowIsWelcomeOverFoldersOnly) {
    // A day list row may only land on a folder. A drop anywhere else neither marks the row nor
    // files it, so its imageindex stays -1.
    addTree();
    panel.tree->expandAll();
    const auto mime = rowData(1);
    EXPECT_TRUE(over(*mime, pointOf(tools)));
    EXPECT_FALSE(over(*mime, pointOf(filed)));
    EXPECT_FALSE(over(*mime, emptySpace()));
    // The hover checks above ran with listItem at -1 without throwing, so only a drop asks for the
    // selected row. It is set now so the refused drops do not throw.
    listItem = test::insertRow(f.db, {.title = "今日"});
    EXPECT_FALSE(dropOn(*mime, pointOf(filed)));
    EXPECT_FALSE(dropOn(*mime, emptySpace()));
    EXPECT_EQ(marked, 0);
    EXPECT_EQ(text(listItem, "imageindex"), "-1");
}

// Filing calls the mark and summary hooks once each. The row becomes an item under the folder, is
// selected, and the folders above it are expanded.
TEST_F(PanelTest, DroppingARowOnAFolderFilesItThereAndShowsIt) {
    addTree();
    listItem = test::insertRow(f.db, {.title = "今日新闻"});
    const auto mime = rowData(listItem);
    ASSERT_TRUE(dropOn(*mime, pointOf(tools)));
    EXPECT_EQ(marked, 1);
    EXPECT_EQ(summaries, 1);
    EXPECT_EQ(text(listItem, "flag"), "3");
    EXPECT_EQ(text(listItem, "imageindex"), "1");
    EXPECT_EQ(text(listItem, "pr_parent"), std::to_string(tools));
    EXPECT_EQ(tree(), "收藏,资料[工具[今日新闻,站长],新闻]");
    EXPECT_EQ(panel.selectedId(), listItem);
    EXPECT_TRUE(expanded(data) && expanded(tools));

    // Filed again elsewhere, it moves: one node, in the new folder.
    ASSERT_TRUE(dropOn(*mime, pointOf(other)));
    EXPECT_EQ(tree(), "收藏[今日新闻],资料[工具[站长],新闻]");
    EXPECT_EQ(text(listItem, "pr_parent"), std::to_string(other));
    // Filing again collapses every folder except the ones leading to the filed row.
    EXPECT_FALSE(expanded(data)) << "the tree is collapsed but for the filed item's folders";
}

// With listItem at -1, the hook throws out_of_range before anything changes, so nothing is marked,
// stored or shown.
TEST_F(PanelTest, DroppingWithNoRowSelectedChangesNothing) {
    addTree();
    const auto mime = rowData(1);
    const int before = rows();
    EXPECT_THROW(dropOn(*mime, pointOf(tools)), std::out_of_range);
    EXPECT_EQ(marked, 0);
    EXPECT_EQ(summaries, 0);
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(tree(), "收藏,资料[工具[站长],新闻]");
}

// ---------------------------------------------------------------- opening, pointer and keys

TEST_F(PanelTest, OpeningTakesAFiledItemsLinkAsStored) {
    // Only items with a link open. The folder and the all-spaces link open nothing, and the spaced
    // link is passed on without trimming.
    addTree();
    f.db.exec("update news set link='  http://x/spaced ' where autoid=" + std::to_string(news));
    const long long blank = add("空", data, false);
    f.db.exec("update news set link='   ' where autoid=" + std::to_string(blank));
    panel.reload();
    for (long long id : {data, news, blank, filed}) {
        panel.selectId(id);
        panel.openSelected();
    }
    // news opens before filed because that is the order the loop selected them in.
    EXPECT_EQ(opened, (QStringList{"  http://x/spaced ", "http://x/zz"}));
}

// A right press selects the node under the pointer. A middle press on empty space leaves the
// selection as it was.
TEST_F(PanelTest, APressOfAnyButtonSelectsTheNodeUnderThePointer) {
    addTree();
    const QPoint at = pointOf(other);
    panel.selectId(data);
    panel.mouseDown(Qt::RightButton, at);
    EXPECT_EQ(panel.selectedId(), other);
    panel.mouseDown(Qt::MiddleButton, emptySpace());
    EXPECT_EQ(panel.selectedId(), other);
}

// Keys reach the panel through the tree's keyPressed signal, which the test forwards to keyDown by
// hand. Delete asks its question, answered No. Shift+F10 and a keyboard context menu event each
// raise menuRequested, and F2 starts editing.
TEST_F(PanelTest, TheKeyboardReachesTheMenuRenamingAndDeleting) {
    addTree();
    prompts.answer = false;
    panel.selectId(other);
    QSignalSpy keys(panel.tree, &favourites::FavouritesTree::keyPressed);
    QSignalSpy menus(panel.tree, &favourites::FavouritesTree::menuRequested);
    // The spy records the key code that keyDown is then given.
    QTest::keyClick(panel.tree, Qt::Key_Delete);
    ASSERT_EQ(keys.size(), 1);
    panel.keyDown(keys.at(0).at(0).toInt());
    EXPECT_EQ(prompts.questions, QStringList{"Do you want to delete the item \"收藏\""});

    QTest::keyClick(panel.tree, Qt::Key_F10, Qt::ShiftModifier);
    // A keyboard context menu event sent to the viewport must raise menuRequested a second time.
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(), QPoint());
    QApplication::sendEvent(panel.tree->viewport(), &menuKey);
    EXPECT_EQ(menus.size(), 2);
    panel.menu->close();

    QTest::keyClick(panel.tree, Qt::Key_F2);
    EXPECT_TRUE(panel.tree->isEditing());
}

} // namespace
