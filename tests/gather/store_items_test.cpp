/*
 * Tests StoreItems, which writes gathered news into the news table once per link, from
 * "title|link|date" lines split by ParseItemLine or from NewsItem lists given a fallback day. The
 * checks cover conversion of code page 936 lines to UTF-8, trimming of the source key, normalizing
 * of dates, refusal of links that are not web addresses, and skipping of links already stored or
 * deleted. The StoreOutcome counts of inserted, skipped, refused and undated items are checked
 * against what lands in the table. Two threads storing the same page, and a page stored on a full
 * disk, check that a link is kept once and that a failed page writes nothing.
 */
#include "gather/item_store.h"
#include "store/database.h"
#include "store/query.h"
#include "support/news_fixture.h"
#include "support/tiny_disk.h"

#include <gtest/gtest.h>

#include <thread>

using namespace velmora;
using namespace velmora::gather;
using velmora::extract::NewsItem;

// The line is split at its last two separators, so a "|" inside the title stays in it; with one
// separator the second field is the date, and with none the whole line is the title.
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
    // Reads one column of every news row in insertion order, so tests compare both what was stored
    // and in what order.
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
    // The first line's title is in code page 936 bytes, the second repeats its link, and the third
    // has an unpadded date.
    const std::vector<std::string> lines = {
        "\xD6\xD0\xCE\xC4|http://x/1|2009-05-02", // 中文 in code page 936
        "again|http://x/1|2009-05-02",
        "B|http://x/2|2009-5-2",
    };
    // Two of three are inserted: the repeated link is skipped, and the source key is trimmed of
    // its spaces.
    EXPECT_EQ(StoreItems(db, lines, " admin5 ").inserted, 2);
    EXPECT_EQ(column("title"), (std::vector<std::string>{"中文", "B"}));
    EXPECT_EQ(column("source"), (std::vector<std::string>{"admin5", "admin5"}));
    // The unpadded date is stored zero-padded, like the other.
    EXPECT_EQ(column("pubdate"), (std::vector<std::string>{"2009-05-02", "2009-05-02"}));
    EXPECT_EQ(StoreItems(db, lines, "admin5").inserted, 0) << "a second run stores nothing";
}

// A feed's or a rule's items are UTF-8 text: characters code page 936 lacks (Korean,
// Vietnamese, emoji, rare Han) are stored as they are, not as "?".
TEST_F(StoreItemsTest, UnicodeItemsKeepEveryCharacter) {
    const std::vector<extract::NewsItem> items = {
        {"표준 한국어 SEO 뉴스", "http://x/k", "2009-05-02", true},
        {"Tiếng Việt — “tips” €", "http://x/v", "2009-05-02", true},
        {"网站上线了🎉 生僻字𠀀𪚥", "http://x/h", "2009-05-02", true},
    };
    // NewsItem lists take the listing's day as a fourth argument, used when an item's own date
    // cannot be read.
    EXPECT_EQ(StoreItems(db, items, "rss", "2009-05-02").inserted, 3);
    EXPECT_EQ(column("title"),
              (std::vector<std::string>{"표준 한국어 SEO 뉴스", "Tiếng Việt — “tips” €", "网站上线了🎉 生僻字𠀀𪚥"}));
}

TEST_F(StoreItemsTest, ADeletedItemIsNotStoredAgain) {
    // A row marked deleted still holds its link, so the same link is not stored again.
    test::insertRow(db, {.link = "http://x/1", .del = 1});
    EXPECT_EQ(StoreItems(db, {"T|http://x/1|2009-05-02"}, "admin5").inserted, 0);
}

TEST_F(StoreItemsTest, ItemsWithoutAReadableDateAreFiledUnderTheDayListed) {
    // A parses and gains seconds; B, C, D and E (empty, blank, a word and an impossible day) count
    // as undated and take the day given; F's slashes are read as a date.
    const std::vector<NewsItem> items = {
        {"A", "http://x/1", "2009-5-1 8:05"}, {"B", "http://x/2", ""},           {"C", "http://x/3", "  "},
        {"D", "http://x/4", "someday"},       {"E", "http://x/5", "2009-02-30"}, {"F", "http://x/6", "2009/05/03"},
    };
    const StoreOutcome out = StoreItems(db, items, "jz123", "2009-05-02");
    EXPECT_EQ(out.inserted, 6);
    EXPECT_EQ(out.undated, 4);
    EXPECT_EQ(out.refused, 0);
    EXPECT_EQ(column("pubdate"), (std::vector<std::string>{"2009-05-01 08:05:00", "2009-05-02", "2009-05-02",
                                                           "2009-05-02", "2009-05-02", "2009-05-03"}));

    // Lines carry no day: such an item has nowhere to go and is refused, the rest stored.
    const StoreOutcome lines = StoreItems(db, {"G|http://x/7|2009-05-02", "H|http://x/8|not a date"}, "jz123");
    EXPECT_EQ(lines.inserted, 1);
    EXPECT_EQ(lines.refused, 1);
    // firstError names the link of the refused item.
    EXPECT_NE(lines.firstError.find("http://x/8"), std::string::npos) << lines.firstError;
}

TEST_F(StoreItemsTest, OnlyWebLinksAreStoredAndTheOthersCounted) {
    // The file, javascript and relative links are refused; the scheme check ignores case, so the
    // upper-case HTTPS link is stored.
    const std::vector<NewsItem> items = {
        {"file", "file:///etc/passwd", "2009-05-02"}, {"script", "javascript:alert(1)", "2009-05-02"},
        {"path", "/news/1.shtml", "2009-05-02"},      {"ok", "http://x/1", "2009-05-02"},
        {"upper", "HTTPS://x/2", "2009-05-02"},
    };
    const StoreOutcome out = StoreItems(db, items, "chinaz", "2009-05-02");
    EXPECT_EQ(out.inserted, 2);
    EXPECT_EQ(out.refused, 3);
    EXPECT_FALSE(out.databaseRefused);
    // firstError keeps the first refusal in item order and quotes its link.
    EXPECT_EQ(out.firstError, "link 'file:///etc/passwd' is not an http or https address");
    EXPECT_EQ(column("title"), (std::vector<std::string>{"ok", "upper"}));
}

// A listing item that lacks its link is still news by its title: stored with an
// empty link, which like any link is stored once.
TEST_F(StoreItemsTest, AnItemWithoutALinkIsStoredWithAnEmptyLink) {
    // The blank link trims to empty, the same as the first item's, so it is skipped as a repeat
    // rather than refused.
    const std::vector<NewsItem> items = {
        {"no link", "", "2009-05-02"}, {"linked", "http://x/1", "2009-05-02"}, {"blank link", "  ", "2009-05-02"}};
    const StoreOutcome out = StoreItems(db, items, "admin5", "2009-05-02");
    EXPECT_EQ(out.inserted, 2);
    EXPECT_EQ(out.skipped, 1);
    EXPECT_EQ(out.refused, 0);
    EXPECT_EQ(column("title"), (std::vector<std::string>{"no link", "linked"}));
    EXPECT_EQ(column("link"), (std::vector<std::string>{"", "http://x/1"}));
}

TEST(WebLink, SchemeAndHost) {
    // Surrounding spaces are trimmed and the scheme ignores case, but a host must follow "//" and
    // may not start with a space.
    const std::pair<const char*, bool> cases[] = {
        {"http://x/1", true},
        {"https://x", true},
        {" http://x/1 ", true},
        {"Http://x", true},
        {"http://", false},
        {"http:///etc/passwd", false},
        {"https:x", false},
        {"ftp://x/1", false},
        {"file:///etc/passwd", false},
        {"javascript:void(0)", false},
        {"//x/1", false},
        {"", false},
        {"httpx://x", false},
        {"http:// x", false},
    };
    for (const auto& [link, web] : cases)
        EXPECT_EQ(IsWebLink(link), web) << "'" << link << "'";
}

// A "|" in a link or a date once moved the field boundaries, so the wrong link was
// stored and then blocked the item that really had it.
TEST_F(StoreItemsTest, ASeparatorInsideAFieldMovesNoBoundary) {
    // Items are stored from their fields, so a "|" in a link is kept whole; B's date with "|x" on
    // it is unreadable and falls back to the day given.
    const std::vector<NewsItem> items = {
        {"A", "http://x/a|b", "2009-05-01"},
        {"B", "http://x/b", "2009-05-01|x"},
        {"C", "http://x/a", "2009-05-01"},
    };
    const StoreOutcome out = StoreItems(db, items, "admin5", "2009-05-02");
    EXPECT_EQ(out.inserted, 3);
    EXPECT_EQ(column("link"), (std::vector<std::string>{"http://x/a|b", "http://x/b", "http://x/a"}));
    EXPECT_EQ(column("pubdate"), (std::vector<std::string>{"2009-05-01", "2009-05-02", "2009-05-01"}));
}

TEST_F(StoreItemsTest, EmptyListTouchesNothing) {
    // Closed first: the call can pass only by returning before it runs any statement.
    db.close(); // any statement would fail now
    EXPECT_EQ(StoreItems(db, std::vector<NewsItem>{}, "admin5", "2009-05-02").inserted, 0);
}

// Each thread opens its own connection to the same file; however their inserts interleave, every
// one of the 500 links must be inserted exactly once.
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

// A full disk fails the page whole: none of its items is stored, none stored before
// is lost, and once space is freed the same page is stored.
TEST(StoreItemsOnAFullDisk, NothingIsStoredHalfAndNothingBeforeIsLost) {
    test::TinyDisk disk(4096);
    // Skipped where TinyDisk cannot mount one; why() says what failed.
    if (!disk.mounted())
        GTEST_SKIP() << disk.why();
    const std::string file = disk.file("nd.cfg");
    test::makeNewsFile(file);
    store::Database nd(file, "nd");
    nd.open();
    std::vector<NewsItem> before, page;
    // Ten small items fit before the disk is filled; the page of a thousand long titles then
    // cannot.
    for (int i = 0; i < 10; ++i)
        before.push_back({"Before " + std::to_string(i), "http://x/b" + std::to_string(i), "2009-05-02"});
    for (int i = 0; i < 1000; ++i)
        page.push_back({std::string(200, 'T') + std::to_string(i), "http://x/p" + std::to_string(i), "2009-05-02"});
    ASSERT_EQ(StoreItems(nd, before, "admin5", "2009-05-02").inserted, 10);

    disk.fill();
    try {
        // The store must throw a StoreError that reports a full disk rather than return partial
        // counts.
        StoreItems(nd, page, "admin5", "2009-05-02");
        ADD_FAILURE() << "stored on a full disk";
    } catch (const store::StoreError& e) {
        EXPECT_TRUE(e.diskFull()) << e.what();
    }
    // Closed and read through a new connection, so the count reflects what the file holds.
    nd.close();
    store::Database reader(file, "nd");
    reader.open();
    store::Query q(&reader);
    q.add("select count(*) as n from news");
    q.open();
    EXPECT_EQ(q.fieldAsInteger("n"), 10);

    disk.freeSpace();
    // Once the space is freed, the page that failed is stored whole.
    EXPECT_EQ(StoreItems(reader, page, "admin5", "2009-05-02").inserted, 1000);
}
