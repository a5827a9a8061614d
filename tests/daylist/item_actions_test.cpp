/*
 * Tests ItemActions, which applies read, mark, favourite, delete and open to the grid's selected
 * or given row, changing both the cells and the stored news row. SetUp stores three rows and lists
 * them newest first, so ids[i] is the row shown at i. It wires the hooks: an opener that records
 * links or throws while failOpen is set, a counter of summary rewrites, and FakePrompts for
 * questions and messages. Checks compare cells with stored columns read back by id through
 * field().
 */
#include "daylist/day_grid.h"
#include "daylist/day_list.h"
#include "daylist/item_actions.h"
#include "store/query.h"
#include "support/fake_prompts.h"
#include "support/news_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace velmora;
using namespace velmora::daylist;

class ItemActionsTest : public ::testing::Test, protected test::OpenNewsFile {
protected:
    void SetUp() override {
        query.setDatabase(&db);
        // Stored oldest first, so the grid shows "newest" at row 0 and "oldest" at row 2, matching
        // the ids indexes.
        ids[2] = test::insertRow(db, {.title = "oldest", .link = "http://x/old"});
        // Row 1 starts read and with flag 3.
        ids[1] = test::insertRow(db, {.title = "read fav", .link = "http://x/fav", .readed = 1, .flag = 3});
        ids[0] = test::insertRow(db, {.title = "newest", .link = "http://x/new"});
        relist();
        // Hooks in order: the link opener, the summary rewrite, and the prompts.
        actions = std::make_unique<ItemActions>(grid, query,
                                                ItemActionHooks{[this](const QString& a) {
                                                                    if (failOpen)
                                                                        throw std::runtime_error("no window");
                                                                    opened << a;
                                                                },
                                                                [this] { ++summaries; }, &prompts});
    }
    void relist(store::ItemFilter filter = store::ItemFilter::All) { FillDayList(query, grid, "2009-5-2", filter); }
    const DayGridModel& cells() const { return *grid.model(); }

    store::Query query;
    DayGrid grid;
    std::unique_ptr<ItemActions> actions;
    long long ids[3] = {};
    test::FakePrompts prompts;
    QStringList opened;
    int summaries = 0;
    bool failOpen = false;
};

TEST_F(ItemActionsTest, MarkingChangesCellsRowAndSummary) {
    grid.selectRow(1);
    // Unread shows as a 0 in the read cell and a bold title, and is stored as readed 0.
    actions->markUnread();
    EXPECT_EQ(cells().cellInt(ColRead, 1), 0);
    EXPECT_TRUE(cells().cellBold(ColTitle, 1));
    EXPECT_EQ(field(ids[1], "readed"), 0);

    actions->markRead();
    EXPECT_EQ(cells().cellInt(ColRead, 1), 1);
    EXPECT_FALSE(cells().cellBold(ColTitle, 1));
    EXPECT_EQ(field(ids[1], "readed"), 1);

    // Flag 3 becomes 2: a row holds one mark at a time.
    actions->markImportant();
    EXPECT_EQ(cells().cellInt(ColFlag, 1), 2);
    EXPECT_EQ(field(ids[1], "flag"), 2) << "important replaces the favourite mark";

    // A favourite stores flag 3 together with imageindex -1.
    actions->addToFavourites();
    EXPECT_EQ(cells().cellInt(ColFlag, 1), 3);
    EXPECT_EQ(field(ids[1], "flag"), 3);
    EXPECT_EQ(field(ids[1], "imageindex"), -1);
    // Each of the four actions rewrote the summary once.
    EXPECT_EQ(summaries, 4);
    EXPECT_EQ(field(ids[0], "readed"), 0) << "other rows untouched";
}

TEST_F(ItemActionsTest, DeleteAsksFirstAndKeepsTheSelectionInPlace) {
    // A No answer removes nothing, yet the summary is still rewritten.
    prompts.answer = false;
    grid.selectRow(0);
    actions->deleteSelected();
    EXPECT_EQ(prompts.questions, QStringList{"确定删除吗？"});
    EXPECT_EQ(cells().rowCount(), 3);
    EXPECT_EQ(field(ids[0], "del"), 0);
    EXPECT_EQ(summaries, 1) << "No still rewrites the summary";

    prompts.answer = true;
    actions->deleteSelected();
    // Deleting sets del to 1 on the stored row and removes the row from the grid. The rows that
    // remain are renumbered from 1.
    EXPECT_EQ(field(ids[0], "del"), 1);
    ASSERT_EQ(cells().rowCount(), 2);
    EXPECT_EQ(cells().cellText(ColTitle, 0), "read fav");
    EXPECT_EQ(cells().cellInt(ColSerial, 0), 1);
    EXPECT_EQ(grid.selectedRow(), 0) << "the row that followed is selected";

    // Row 1 is the last row; after its delete the selection moves to the new last row, 0.
    grid.selectRow(1);
    actions->deleteSelected();
    EXPECT_EQ(grid.selectedRow(), 0) << "after the last row, the new last row";
    actions->deleteSelected();
    EXPECT_EQ(cells().rowCount(), 0);
    EXPECT_EQ(grid.selectedRow(), -1);
    // One rewrite for the No answer and one for each of the three deletes.
    EXPECT_EQ(summaries, 4);
}

TEST_F(ItemActionsTest, OpeningMarksAnUnreadItemRead) {
    // Row 0 is unread; opening it passes its link to the opener and marks it read in the cell and
    // in the store.
    actions->open(0);
    EXPECT_EQ(opened, QStringList{"http://x/new"});
    EXPECT_FALSE(cells().cellBold(ColTitle, 0));
    EXPECT_EQ(cells().cellInt(ColRead, 0), 1);
    EXPECT_EQ(field(ids[0], "readed"), 1);
    EXPECT_EQ(summaries, 1);

    // A read row opens too; nothing is stored for it, and the summary is rewritten.
    store::Query q(&db);
    // Row 1 is already read. Setting its stored value to 5 shows whether open writes readed again.
    q.add("update news set readed=5 where autoid=:p1");
    q.setParam("p1", ids[1]);
    q.execute();
    actions->open(1);
    EXPECT_EQ(opened.last(), "http://x/fav");
    EXPECT_EQ(field(ids[1], "readed"), 5) << "a read item is not written again";
    EXPECT_EQ(summaries, 2);
}

TEST_F(ItemActionsTest, AnItemWithoutALinkOpensNothingAndIsMarkedRead) {
    const long long id = test::insertRow(db, {.title = "no link"});
    // The link is emptied in the store after insert, and relist reads it back. As the
    // newest-stored row it shows at row 0.
    db.exec("update news set link='' where autoid=" + std::to_string(id));
    relist();
    actions->open(0);
    EXPECT_TRUE(opened.isEmpty()) << opened.join(' ').toStdString();
    EXPECT_EQ(field(id, "readed"), 1);
    EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST_F(ItemActionsTest, AFailedOpenSaysErrorAndStillMarksRead) {
    // With failOpen set the opener throws. The action reports "error" through the prompts and
    // still marks row 2 read.
    failOpen = true;
    actions->open(2);
    EXPECT_EQ(prompts.messages, QStringList{"error"});
    EXPECT_EQ(field(ids[2], "readed"), 1);
    EXPECT_FALSE(cells().cellBold(ColTitle, 2));
}

TEST_F(ItemActionsTest, UnderAFilterTheListKeepsItsRows) {
    // Only the two unread rows are listed. Marking row 0 read keeps it in the list, although it no
    // longer fits the filter.
    relist(store::ItemFilter::Unread);
    ASSERT_EQ(cells().rowCount(), 2);
    grid.selectRow(0);
    actions->markRead();
    EXPECT_EQ(cells().rowCount(), 2);
    EXPECT_FALSE(cells().cellBold(ColTitle, 0));
}

TEST_F(ItemActionsTest, WithoutASelectedRowNothingChanges) {
    // With no selection, each action throws GridIndexError naming index -1 and writes nothing.
    grid.selectRow(-1);
    using Action = void (ItemActions::*)();
    for (Action a : {&ItemActions::markUnread, &ItemActions::markRead, &ItemActions::markImportant,
                     &ItemActions::addToFavourites, &ItemActions::deleteSelected}) {
        try {
            (actions.get()->*a)();
            FAIL() << "no error";
        } catch (const GridIndexError& e) {
            EXPECT_STREQ(e.what(), "List index out of bounds (-1)");
        }
    }
    EXPECT_EQ(summaries, 0);
    // Over all five actions one question was asked, from delete, before it failed.
    EXPECT_EQ(prompts.questions.size(), 1) << "delete asks before it fails";
    for (long long id : ids) {
        EXPECT_EQ(field(id, "del"), 0);
    }
    EXPECT_EQ(field(ids[0], "readed"), 0);
    EXPECT_EQ(field(ids[0], "flag"), 0);
}

TEST_F(ItemActionsTest, AFailingStatementKeepsTheChangedCells) {
    grid.selectRow(0);
    // With the file closed every statement throws StoreError. The flag cell already shows 2 and
    // stays so, and no summary is rewritten.
    db.close();
    EXPECT_THROW(actions->markImportant(), store::StoreError);
    EXPECT_EQ(cells().cellInt(ColFlag, 0), 2);
    EXPECT_EQ(summaries, 0);
    EXPECT_THROW(actions->deleteSelected(), store::StoreError);
    EXPECT_EQ(cells().rowCount(), 3) << "the row stays after a failing delete";
}
