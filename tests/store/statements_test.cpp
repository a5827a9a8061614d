/*
 * Runs the SQL text constants in store::sql against one small day of news rows and checks which
 * rows each one lists, counts or changes. Parameters are bound by name as p1 and p2, and the day
 * is passed in its unpadded form, such as "2009-5-2". The last test reads query plans to check
 * that the day and favourites statements use their indexes.
 */
#include "store/query.h"
#include "store/statements.h"
#include "support/news_fixture.h"

#include <gtest/gtest.h>

using namespace velmora;
namespace sql = velmora::store::sql;

// A small day with every kind of row the day statements must tell apart.
class Statements : public ::testing::Test, protected test::OpenNewsFile {
protected:
    // One row of each kind: plain unread, read and flagged 2 (important), unread and flagged 3
    // (favourite), deleted, on another day, and a folder (empty pubdate, imageindex 0). Three ids
    // are kept so tests can change those rows.
    void SetUp() override {
        unreadPlain = test::insertRow(db, {.title = "unread"});
        readImportant = test::insertRow(db, {.title = "read important", .readed = 1, .flag = 2});
        unreadFavourite = test::insertRow(db, {.title = "unread favourite", .flag = 3});
        test::insertRow(db, {.title = "deleted", .flag = 3, .del = 1});
        test::insertRow(db, {.title = "other day", .pubdate = "2009-05-03"});
        test::insertRow(db, {.title = "folder", .pubdate = "", .imageindex = 0});
    }

    // A p2 of -100 means the statement takes no p2, and the parameter is left unbound.
    std::vector<std::string> titles(const char* statement, int p2 = -100, const std::string& day = "2009-5-2") {
        store::Query q(&db);
        q.add(statement);
        q.setParam("p1", day);
        if (p2 != -100)
            q.setParam("p2", p2);
        q.open();
        std::vector<std::string> out;
        for (; !q.eof(); q.next())
            out.push_back(q.fieldAsText("title"));
        return out;
    }

    // Reads the count from the "rec" column, the name all four count statements give it.
    long long count(const char* statement, const std::string& day = "2009-5-2") {
        store::Query q(&db);
        q.add(statement);
        q.setParam("p1", day);
        q.open();
        return q.fieldAsInteger("rec");
    }

    // Binds a row id as p1 and runs a statement that returns no rows.
    void run(const char* statement, long long id, int p2 = -100) {
        store::Query q(&db);
        q.add(statement);
        q.setParam("p1", id);
        if (p2 != -100)
            q.setParam("p2", p2);
        q.execute();
    }

    long long unreadPlain = 0, readImportant = 0, unreadFavourite = 0;
};

// The deleted row, the folder and the other day's row are never listed. The remaining three come
// newest stored first.
TEST_F(Statements, DayListsAreNewestFirstWithoutDeletedRowsOrFolders) {
    using V = std::vector<std::string>;
    EXPECT_EQ(titles(sql::kDayItems), (V{"unread favourite", "read important", "unread"}));
    EXPECT_EQ(titles(sql::kDayItemsByFlag, 3), V{"unread favourite"});
    EXPECT_EQ(titles(sql::kDayItemsByFlag, 2), V{"read important"});
    EXPECT_EQ(titles(sql::kDayItemsByRead, 0), (V{"unread favourite", "unread"}));
    EXPECT_EQ(titles(sql::kDayItemsByRead, 1), V{"read important"});
    // A padded day matches none of the rows the unpadded "2009-5-2" finds.
    EXPECT_TRUE(titles(sql::kDayItems, -100, "2009-05-02").empty()) << "a day with leading zeros matches nothing";
    EXPECT_TRUE(titles(sql::kDayItems, -100, "2009-5-4").empty());
}

// Total counts 3: the deleted row, the folder and the other day are excluded. Unread counts 2.
// Flag 2 gives 1 important, and flag 3 gives 1 favourite because the deleted favourite is not
// counted.
TEST_F(Statements, CountsLeaveOutDeletedRows) {
    EXPECT_EQ(count(sql::kDayTotalCount), 3);
    EXPECT_EQ(count(sql::kDayUnreadCount), 2);
    EXPECT_EQ(count(sql::kDayImportantCount), 1);
    EXPECT_EQ(count(sql::kDayFavouriteCount), 1);
    for (const char* s : {sql::kDayTotalCount, sql::kDayUnreadCount, sql::kDayImportantCount, sql::kDayFavouriteCount})
        EXPECT_EQ(count(s, "2009-6-1"), 0);
}

// Marking the favourite important moves it from one count to the other, so a row holds one flag at
// a time. A favourite mark leaves imageindex at -1, and kFavouriteRows then lists only the folder.
// kFileIntoFolder sets flag 3, imageindex 1 and pr_parent to p2, and the item is listed.
TEST_F(Statements, ItemChangesAndFavouritesQuery) {
    run(sql::kMarkRead, unreadPlain);
    EXPECT_EQ(field(unreadPlain, "readed"), 1);
    run(sql::kMarkUnread, unreadPlain);
    EXPECT_EQ(field(unreadPlain, "readed"), 0);
    run(sql::kMarkImportant, unreadFavourite);
    EXPECT_EQ(count(sql::kDayFavouriteCount), 0);
    EXPECT_EQ(count(sql::kDayImportantCount), 2);
    run(sql::kMarkFavourite, unreadPlain);
    EXPECT_EQ(field(unreadPlain, "imageindex"), -1) << "a favourite mark alone does not file the item";
    run(sql::kMarkDeleted, readImportant);
    EXPECT_EQ(count(sql::kDayTotalCount), 2);

    store::Query fav(&db);
    fav.add(sql::kFavouriteRows);
    fav.open();
    EXPECT_EQ(fav.recordCount(), 1) << "only the folder";
    run(sql::kFileIntoFolder, unreadPlain, 99);
    EXPECT_EQ(field(unreadPlain, "flag"), 3);
    EXPECT_EQ(field(unreadPlain, "imageindex"), 1);
    EXPECT_EQ(field(unreadPlain, "pr_parent"), 99);
    fav.open();
    EXPECT_EQ(fav.recordCount(), 2);
}

// kInsertItem takes the title, link and date as p1 to p3, plus p4. The test expects readed, flag
// and del at 0, and imageindex and pr_parent at -1. kLinkLookup then finds the row by its link.
TEST_F(Statements, NewItemTakesTheDefaults) {
    store::Query q(&db);
    q.add(sql::kInsertItem);
    q.setParam("p1", "new");
    q.setParam("p2", "http://new/");
    q.setParam("p3", "2009-5-2");
    q.setParam("p4", "chinaz");
    q.execute();
    store::Query row(&db);
    row.add("select * from news where link='http://new/'");
    row.open();
    EXPECT_EQ(row.fieldAsInteger("readed"), 0);
    EXPECT_EQ(row.fieldAsInteger("flag"), 0);
    EXPECT_EQ(row.fieldAsInteger("imageindex"), -1);
    EXPECT_EQ(row.fieldAsInteger("pr_parent"), -1);
    EXPECT_EQ(row.fieldAsInteger("del"), 0);

    store::Query lookup(&db);
    lookup.add(sql::kLinkLookup);
    lookup.setParam("p1", "http://new/");
    lookup.open();
    EXPECT_EQ(lookup.recordCount(), 1);
}

// Reads the plan's detail text and looks for the index names news_day and news_favourites.
TEST_F(Statements, DayStatementsUseTheDayIndex) {
    for (const char* s : {sql::kDayItems, sql::kDayTotalCount}) {
        store::Query plan(&db);
        plan.add(std::string("explain query plan ") + s);
        plan.setParam("p1", "2009-5-2");
        plan.open();
        std::string details;
        for (; !plan.eof(); plan.next())
            details += plan.fieldAsText("detail") + "\n";
        EXPECT_NE(details.find("news_day"), std::string::npos) << details;
    }
    store::Query plan(&db);
    plan.add(std::string("explain query plan ") + sql::kFavouriteRows);
    plan.open();
    EXPECT_NE(plan.fieldAsText("detail").find("news_favourites"), std::string::npos) << plan.fieldAsText("detail");
}
