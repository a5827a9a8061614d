#include "store/database.h"
#include "store/query.h"
#include "gather/item_store.h"
#include "support/news_fixture.h"

#include <gtest/gtest.h>

#include <thread>

using namespace velmora;
using namespace velmora::gather;

TEST(ItemLine, TheLastTwoSeparatorsEndTitleAndLink) {
    struct Case {
        const char* line;
        const char* title;
        const char* link;
        const char* date;
    };
    const Case cases[] = {
        {"T|http://x/1|2009-05-02", "T", "http://x/1", "2009-05-02"},
        {"A | B|http://x/1|2009-05-02", "A | B", "http://x/1", "2009-05-02"},
        {"||", "", "", ""},
        {"T||", "T", "", ""},
        {"only title", "only title", "", ""},
        {"T|2009-05-02", "T", "", "2009-05-02"},
    };
    for (const auto& c : cases) {
        const ItemFields f = ParseItemLine(c.line);
        EXPECT_EQ(f.title, c.title) << c.line;
        EXPECT_EQ(f.link, c.link) << c.line;
        EXPECT_EQ(f.date, c.date) << c.line;
    }
}

class StoreItemsTest : public ::testing::Test, protected test::OpenNewsFile {
protected:
    std::vector<std::string> column(const std::string& field) {
        store::Query q(&db);
        q.add("select " + field + " as v from news order by autoid");
        q.open();
        std::vector<std::string> out;
        for (; !q.eof(); q.next())
            out.push_back(q.fieldAsText("v"));
        return out;
    }
};

TEST_F(StoreItemsTest, StoresNewLinksOnceWithTrimmedSourceAsUtf8) {
    const std::vector<std::string> lines = {
        "\xD6\xD0\xCE\xC4|http://x/1|2009-05-02", // 中文 in code page 936
        "again|http://x/1|2009-05-02",
        "B|http://x/2|2009-5-2",
    };
    EXPECT_EQ(StoreItems(db, lines, " admin5 ").inserted, 2);
    EXPECT_EQ(column("title"), (std::vector<std::string>{"中文", "B"}));
    EXPECT_EQ(column("source"), (std::vector<std::string>{"admin5", "admin5"}));
    EXPECT_EQ(column("pubdate"), (std::vector<std::string>{"2009-05-02", "2009-05-02"}));
    EXPECT_EQ(StoreItems(db, lines, "admin5").inserted, 0) << "a second run stores nothing";
}

TEST_F(StoreItemsTest, ADeletedItemIsNotStoredAgain) {
    test::insertRow(db, {.link = "http://x/1", .del = 1});
    EXPECT_EQ(StoreItems(db, {"T|http://x/1|2009-05-02"}, "admin5").inserted, 0);
}

TEST_F(StoreItemsTest, ARefusedItemIsSkippedAndLaterItemsAreStored) {
    const StoreOutcome out =
        StoreItems(db, {"A|http://x/1|2009-05-02", "B|http://x/2|not a date", "C|http://x/3|2009-05-02"}, "jz123");
    EXPECT_EQ(out.inserted, 2);
    EXPECT_EQ(out.refused, 1);
    EXPECT_NE(out.firstError.find("not a date"), std::string::npos) << out.firstError;
    EXPECT_EQ(column("title"), (std::vector<std::string>{"A", "C"}));
}

TEST_F(StoreItemsTest, EmptyListTouchesNothing) {
    db.close(); // any statement would fail now
    EXPECT_EQ(StoreItems(db, {}, "admin5").inserted, 0);
}

TEST_F(StoreItemsTest, TheSamePageStoredByTwoThreadsAtOnceKeepsEveryLinkOnce) {
    std::vector<std::string> lines;
    for (int i = 0; i < 500; ++i)
        lines.push_back("T|http://x/" + std::to_string(i) + "|2009-05-02");
    int inserted[2] = {0, 0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            store::Database own(dir.file("nd.cfg"), "db");
            own.open();
            inserted[t] = StoreItems(own, lines, "admin5").inserted;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(inserted[0] + inserted[1], 500);
    EXPECT_EQ(column("link").size(), 500u);
}
