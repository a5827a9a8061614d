/*
 * Tests the day list grid's header sorting, how its selection follows rows, and its watch-word
 * highlighting, all against five rows stored for one day. SetUp sets a Chinese default locale,
 * stores the rows in a fixed order and fills the grid through FillDayList. titles() reads the
 * title column back in shown order, so most expectations are lists of titles. The case table
 * clears the sort before replaying each case's header clicks, so no case depends on the one before
 * it. Later tests check the sortChanged signal, that a sort outlives a refill, and the option
 * names of the sortable columns.
 */
#include "daylist/day_grid.h"
#include "daylist/day_list.h"
#include "store/query.h"
#include "support/news_fixture.h"

#include <QHeaderView>
#include <QLocale>
#include <QTest>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::daylist;

namespace {

// A day as a new user sees it: the feed's items first stored, with times, then the
// listing pages' items stored later, with earlier times or none.
class DaySortTest : public ::testing::Test, protected test::OpenNewsFile {
protected:
    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
        query.setDatabase(&db);
        // Insertion order is the stored order; the grid shows it newest-stored first, as kStored
        // lists it.
        test::insertRow(db, {.title = "feed 12:28", .pubdate = "2009-05-02 12:28:00", .source = "rss"});
        // Two rows start read; sorting on the read column puts the three unread rows first, each
        // group in stored order: ITEM 3, item 10, feed 12:28, then item 2, Feed 11:51.
        test::insertRow(db, {.title = "Feed 11:51", .pubdate = "2009-05-02 11:51:00", .source = "rss", .readed = 1});
        // These date-only pubdates have no time. The time sort places both before the 09:00 row
        // and keeps ITEM 3 ahead of item 10 in either direction.
        test::insertRow(db, {.title = "item 10", .pubdate = "2009-05-02", .source = "admin5"});
        test::insertRow(db, {.title = "item 2", .pubdate = "2009-05-02 09:00:00", .source = "chinaz", .readed = 1});
        test::insertRow(db, {.title = "ITEM 3", .pubdate = "2009-05-02", .source = "admin5"});
        // The day string has no leading zeros while the pubdates do, yet the no-click case expects
        // all five rows listed.
        FillDayList(query, grid, "2009-5-2");
    }
    // Reads through the model, so the result is the order the grid shows after any sort.
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (int r = 0; r < grid.model()->rowCount(); ++r)
            out.push_back(grid.model()->cellText(ColTitle, r).toStdString());
        return out;
    }
    store::Query query;
    DayGrid grid;
};

// The reverse of SetUp's insertion order. A click on the serial column, or on a hidden column,
// must bring this order back.
const std::vector<std::string> kStored = {"ITEM 3", "item 2", "item 10", "Feed 11:51", "feed 12:28"};

TEST_F(DaySortTest, HeaderClicksSortAndTurnTheOrderAround) {
    struct Case {
        const char* name;
        std::vector<int> clicks;
        std::vector<std::string> expected;
        int indicator; ///< the header's arrow, -1 for none
    };
    // Source ascending groups admin5, chinaz and rss in that order, with stored order inside each
    // group.
    const Case cases[] = {
        {"no click: latest stored first", {}, kStored, -1},
        // Items of the same time keep the stored order between them.
        {"time", {ColTime}, {"ITEM 3", "item 10", "item 2", "Feed 11:51", "feed 12:28"}, ColTime},
        {"time again", {ColTime, ColTime}, {"feed 12:28", "Feed 11:51", "item 2", "ITEM 3", "item 10"}, ColTime},
        {"time three times",
         {ColTime, ColTime, ColTime},
         {"ITEM 3", "item 10", "item 2", "Feed 11:51", "feed 12:28"},
         ColTime},
        // Case aside, numbers in titles compare as numbers.
        {"title", {ColTitle}, {"Feed 11:51", "feed 12:28", "item 2", "ITEM 3", "item 10"}, ColTitle},
        {"source", {ColSource}, {"ITEM 3", "item 10", "item 2", "Feed 11:51", "feed 12:28"}, ColSource},
        {"read state: unread first", {ColRead}, {"ITEM 3", "item 10", "feed 12:28", "item 2", "Feed 11:51"}, ColRead},
        {"another column starts ascending",
         {ColTime, ColTime, ColTitle},
         {"Feed 11:51", "feed 12:28", "item 2", "ITEM 3", "item 10"},
         ColTitle},
        {"the serial column goes back to the stored order", {ColTitle, ColSerial}, kStored, -1},
        {"a hidden column does nothing", {ColId}, kStored, -1},
        {"the marks' column keeps the sort",
         {ColTitle, ColFlag},
         {"Feed 11:51", "feed 12:28", "item 2", "ITEM 3", "item 10"},
         ColTitle},
    };
    for (const Case& c : cases) {
        // Column -1 clears the previous case's sort and arrow, so every case's clicks start from
        // the stored order.
        grid.setSort(-1, Qt::AscendingOrder);
        for (int column : c.clicks)
            grid.sortByHeader(column);
        EXPECT_EQ(titles(), c.expected) << c.name;
        const QHeaderView* header = grid.view()->horizontalHeader();
        // The arrow shows exactly when a sort column is expected; the no-click, serial and
        // hidden-column cases expect none.
        EXPECT_EQ(header->isSortIndicatorShown(), c.indicator >= 0) << c.name;
        if (c.indicator >= 0) {
            EXPECT_EQ(header->sortIndicatorSection(), c.indicator) << c.name;
        }
    }
}

// A real click: the header moves its arrow itself before it says which column.
TEST_F(DaySortTest, AClickOnTheMarksHeaderLeavesTheArrowOnTheSortedColumn) {
    // The header needs a real size and a visible viewport before its section positions can be
    // clicked.
    grid.view()->resize(600, 300);
    grid.view()->show();
    grid.sortByHeader(ColTitle);
    QHeaderView* header = grid.view()->horizontalHeader();
    // Clicks the middle of the marks' section, 5 pixels from the top, through the header's own
    // mouse handling.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(ColFlag) + header->sectionSize(ColFlag) / 2, 5));
    // The arrow must end up back on the title column, and the rows must still be in title order.
    EXPECT_EQ(header->sortIndicatorSection(), int(ColTitle));
    EXPECT_EQ(titles().front(), "Feed 11:51");
}

TEST_F(DaySortTest, TheSortHoldsForTheNextListingAndTheSelectionFollowsItsRow) {
    // Row 0 is ITEM 3 before any sort.
    grid.selectRow(0); // "ITEM 3"
    std::vector<std::pair<int, Qt::SortOrder>> said;
    QObject::connect(&grid, &DayGrid::sortChanged,
                     [&](int column, Qt::SortOrder order) { said.emplace_back(column, order); });
    // The first click sorts ascending and the second turns it descending; each click emits
    // sortChanged once.
    grid.sortByHeader(ColTime);
    grid.sortByHeader(ColTime);
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[1], std::make_pair(int(ColTime), Qt::DescendingOrder));
    ASSERT_GE(grid.selectedRow(), 0);
    // Under descending time ITEM 3 moves to row 3, and the selection moves with it.
    EXPECT_EQ(grid.model()->cellText(ColTitle, grid.selectedRow()), "ITEM 3");

    // The 20:00 row is the latest; it lands first only if the descending time sort still holds
    // after the refill.
    test::insertRow(db, {.title = "evening", .pubdate = "2009-05-02 20:00:00"});
    FillDayList(query, grid, "2009-5-2");
    EXPECT_EQ(titles().front(), "evening");
    // Row 0 carries serial 1 although it was stored last, so serial numbers follow the shown
    // order.
    EXPECT_EQ(grid.model()->cellInt(ColSerial, 0), 1) << "serial numbers count the shown order";
    grid.removeRow(0);
    // After row 0 is removed, the next row in descending time is at the front.
    EXPECT_EQ(titles().front(), "feed 12:28");
}

// Each sortable column's option name maps back to the same column; a name outside that set gives
// -1.
TEST_F(DaySortTest, OptionsNamesOfColumns) {
    for (int c : {int(ColTime), int(ColTitle), int(ColSource), int(ColRead)})
        EXPECT_EQ(SortColumnOf(SortColumnName(c)), c);
    EXPECT_EQ(SortColumnOf("autoid"), -1);
    EXPECT_EQ(SortColumnName(ColId), "");
}

TEST_F(DaySortTest, WatchedTitlesAreHighlightedWithAPictureAndAName) {
    // Flag 2 makes this row carry a mark name of its own in addition to the watched name.
    test::insertRow(db, {.title = "百度算法更新", .flag = 2});
    FillDayList(query, grid, "2009-5-2");
    // "item 2" must stay unwatched, so the empty word in this list does not match every title.
    grid.model()->setWatchWords({"算法", "", "feed"});
    const DayGridModel& m = *grid.model();
    struct Case {
        std::string title;
        bool watched;
        QString markName;
    };
    const Case cases[] = {
        {"百度算法更新", true, "重点，关注"},
        {"feed 12:28", true, "关注"},
        {"Feed 11:51", true, "关注"}, // case ignored
        {"item 2", false, ""},
    };
    for (const Case& c : cases) {
        int row = -1;
        for (int r = 0; r < m.rowCount(); ++r)
            if (m.cellText(ColTitle, r).toStdString() == c.title)
                row = r;
        ASSERT_GE(row, 0) << c.title;
        EXPECT_EQ(m.isWatched(row), c.watched) << c.title;
        // The title cell gets a background only when its row is watched.
        EXPECT_EQ(m.index(row, ColTitle).data(Qt::BackgroundRole).isValid(), c.watched) << c.title;
        // The marks cell's accessible text joins the flag's name with the watched name; an
        // unflagged, unwatched row has none.
        EXPECT_EQ(m.index(row, ColFlag).data(Qt::AccessibleTextRole).toString(), c.markName) << c.title;
    }
    // An empty word list turns watching off for every row.
    grid.model()->setWatchWords({});
    EXPECT_FALSE(m.isWatched(0));
    EXPECT_FALSE(WatchedPicture().isNull());
}

} // namespace
