/*
 * Exercises title search over the news table. EnsureSearchIndex makes the index, IndexNewTitles
 * fills it in batches, and OpenSearch and CountSearch list or count the matching rows, newest date
 * first. Deleted rows and folders are never listed. Most searches run twice: once with every title
 * indexed and once with none, so rows not yet batched must be found the same way. Further tests
 * cover an index made by an older trigger scheme, a file whose index cannot be made, and the
 * agreement of TitleHolds' byte-wise folding with a character-wise reference.
 */
#include "store/database.h"
#include "store/query.h"
#include "store/search.h"
#include "store/title_match.h"
#include "support/news_fixture.h"

#include <gtest/gtest.h>

#include <vector>

using namespace velmora;

namespace {

// Starts from first(), so a query that was read before is walked again from its top.
std::vector<std::string> titles(store::Query& q) {
    std::vector<std::string> out;
    for (q.first(); !q.eof(); q.next())
        out.push_back(q.fieldAsText("title"));
    return out;
}

// IndexNewTitles returns how many rows the batch took. A batch of 2 makes SetUp's eleven rows need
// several calls, and the loop stops at the first batch that finds nothing.
void indexEverything(store::Database& db) {
    while (store::IndexNewTitles(db, 2) > 0) {
    }
}

// Uses the FTS5 integrity-check command; with rank 1 it also compares the index against the news
// rows. Any mismatch throws, and the message is returned in place of "ok".
std::string integrity(store::Database& db) {
    try {
        db.exec("insert into news_search(news_search, rank) values('integrity-check', 1)");
        return "ok";
    } catch (const std::exception& e) {
        return e.what();
    }
}

} // namespace

// Every search runs twice: with each title in the index, and with none indexed yet
// (rows stored since the last batch, or a file whose index is still being built).
class SearchTest : public ::testing::TestWithParam<bool>, protected test::OpenNewsFile {
protected:
    // Stores all rows before the index exists, then calls EnsureSearchIndex twice to show that a
    // second call on a file that already has the index does no harm.
    void SetUp() override {
        // Rows written before the index exists, as in a file from an older version.
        for (const char* t : {"站长网：搜索引擎优化指南", "百度调整算法", "Google Search Console", "优化",
                              "50% off_sale", "the \"quoted\" news", "ＳＥＯ实战", "ÄRZTE mit ΣΟΦΙΑ"})
            test::insertRow(db, {.title = t});
        // A deleted row that holds the searched words; no search may list or count it.
        test::insertRow(db, {.title = "删除的搜索引擎新闻", .del = 1});
        // A folder row (empty pubdate, imageindex 0) that also holds the words and must be left
        // out.
        test::insertRow(db, {.title = "搜索引擎文件夹", .pubdate = "", .imageindex = 0});
        // A filed favourite (imageindex 1) is an ordinary item for search and is found.
        test::insertRow(db, {.title = "收藏的搜索引擎文章", .imageindex = 1});
        store::EnsureSearchIndex(db);
        store::EnsureSearchIndex(db);
        // Only the Indexed run batches the rows; the other run searches with every title still
        // waiting.
        if (indexed())
            indexEverything(db);
        query.setDatabase(&db);
    }
    bool indexed() const { return GetParam(); }
    std::vector<std::string> search(const std::string& text, int limit = 100) {
        store::OpenSearch(query, text, limit);
        return titles(query);
    }
    store::Query query;
};

// Names each run, so a failure shows which mode broke.
INSTANTIATE_TEST_SUITE_P(IndexedAndNot, SearchTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Indexed" : "NotYetIndexed"; });

// Texts of one, two and more characters must all match. The LIKE wildcards % and _ and double
// quotes are matched literally, and "AND OR" is not read as query operators. "SE" does not find
// the full-width "ＳＥＯ实战": folding changes case, not width.
TEST_P(SearchTest, FindsSubstringsOfEveryLengthNewestFirst) {
    using V = std::vector<std::string>;
    const std::pair<std::string, V> cases[] = {
        {"搜索引擎", {"收藏的搜索引擎文章", "站长网：搜索引擎优化指南"}},
        {"优化", {"优化", "站长网：搜索引擎优化指南"}},
        {"优", {"优化", "站长网：搜索引擎优化指南"}},
        {"search", {"Google Search Console"}},
        {"SE", {"Google Search Console"}},
        {"g", {"Google Search Console"}},
        {"%", {"50% off_sale"}},
        {"f_s", {"50% off_sale"}},
        {"_", {"50% off_sale"}},
        {"\"quoted\"", {"the \"quoted\" news"}},
        {"AND OR", {}},
        {"没有这个", {}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(search(text), expected) << text;
}

// Two-character and longer texts must fold the same way, for full-width Latin, Latin with umlauts
// and Greek.
TEST_P(SearchTest, ShortAndLongTextsFoldCaseAlike) {
    const std::pair<std::string, std::string> cases[] = {
        {"ｓｅ", "ＳＥＯ实战"},     {"ｓｅｏ", "ＳＥＯ实战"},  {"ＳＥＯ实", "ＳＥＯ实战"}, {"är", "ÄRZTE mit ΣΟΦΙΑ"},
        {"ärz", "ÄRZTE mit ΣΟΦΙΑ"}, {"σο", "ÄRZTE mit ΣΟΦΙΑ"}, {"σοφ", "ÄRZTE mit ΣΟΦΙΑ"},
    };
    for (const auto& [text, title] : cases)
        EXPECT_EQ(search(text), std::vector<std::string>{title}) << text;
}

// CountSearch counts matches up to its limit. OpenSearch's third argument caps the rows listed,
// and its fourth caps the count it returns.
TEST_P(SearchTest, CountsBeyondTheLimit) {
    EXPECT_EQ(search("搜索", 1), std::vector<std::string>{"收藏的搜索引擎文章"});
    // "搜索" is in four titles, but the deleted row and the folder are left out, which gives 2.
    EXPECT_EQ(store::CountSearch(query, "搜索", 100), 2) << "deleted items and folders are not counted";
    EXPECT_EQ(store::CountSearch(query, "搜索引擎优化", 100), 1);
    EXPECT_EQ(store::CountSearch(query, "搜索引擎", 1), 1) << "counted up to the limit";
    // "o" is in three titles; the Greek Ο in "ΣΟΦΙΑ" is not a Latin o. The limit cuts the count to
    // 1.
    EXPECT_EQ(store::CountSearch(query, "o", 1), 1);
    // Lists only the newest row, yet returns the full count of 2.
    EXPECT_EQ(store::OpenSearch(query, "搜索", 1, 100), 2) << "counted beyond the rows listed";
    EXPECT_EQ(query.recordCount(), 1);
    // Lists both rows, but the count stops at its limit of 1.
    EXPECT_EQ(store::OpenSearch(query, "搜索引擎", 100, 1), 1) << "counted up to the limit";
    EXPECT_EQ(query.recordCount(), 2);
}

// A second connection writes straight into news, bypassing the store functions. Its row must be
// found before any batch, stop matching its old title after an update, and vanish after a delete,
// whether or not it was indexed. The index must still pass the integrity check.
TEST_P(SearchTest, RowsWrittenByAnotherConnectionAreFoundRenamedAndForgotten) {
    store::Database other(db.fileName(), "nd");
    other.open();
    other.exec("insert into news(title,link,pubdate) values('另一个程序写入的标题','http://x/o','2009-05-02')");
    EXPECT_EQ(search("程序写入"), std::vector<std::string>{"另一个程序写入的标题"}) << "before any batch";
    if (indexed())
        indexEverything(db);
    other.exec("update news set title='改过的名字' where link='http://x/o'");
    EXPECT_TRUE(search("程序写入").empty());
    EXPECT_EQ(search("改过的"), std::vector<std::string>{"改过的名字"});
    other.exec("delete from news where link='http://x/o'");
    EXPECT_TRUE(search("改过的").empty());
    // Runs in both modes, so the integrity check also covers an index built after the row was
    // deleted.
    indexEverything(db);
    EXPECT_TRUE(search("改过的").empty());
    EXPECT_EQ(integrity(db), "ok");
}

// Rows stored last carry both the newest and the oldest dates, so listing by autoid would put them
// in the wrong places. This holds for a long text and for a one-character one.
TEST_P(SearchTest, ListsTheNewestByDateNotByWhenStored) {
    test::insertRow(db, {.title = "补采的旧日搜索引擎新闻", .pubdate = "2009-04-01"});
    test::insertRow(db, {.title = "更晚一天的搜索引擎", .pubdate = "2009-05-03 08:00:00"});
    test::insertRow(db, {.title = "再早些的搜索引擎", .pubdate = "2008-01-01"});
    for (const char* text : {"搜索引擎", "搜"}) {
        const std::vector<std::string> found = search(text);
        ASSERT_EQ(found.size(), 5u) << text;
        EXPECT_EQ(found.front(), "更晚一天的搜索引擎") << text;
        EXPECT_EQ(found.back(), "再早些的搜索引擎") << text << ": stored last, yet the oldest day";
        EXPECT_EQ(search(text, 2), (std::vector<std::string>{"更晚一天的搜索引擎", "收藏的搜索引擎文章"})) << text;
    }
}

// Dates written by another program (none, an empty text, a blob, a text that is no
// date) are listed where the engine's own "order by pubdate desc" puts them.
TEST_P(SearchTest, OddDatesAreOrderedAsTheEngineOrdersThem) {
    // Covers an empty text, null, blobs, a text that is no date and a date with a leading space.
    const std::pair<const char*, const char*> odd[] = {
        {"空日期", "''"},         {"无日期", "null"},        {"二进制日期", "x'323031302d30312d3031'"},
        {"乱写的日期", "'明天'"}, {"更早的二进制", "x'31'"}, {"带空格", "' 2011-01-01'"},
    };
    for (const auto& [title, date] : odd) {
        test::insertRow(db, {.title = std::string(title) + "的奇怪日期新闻"});
        // Changes the pubdate of the row just inserted (the highest autoid), writing the raw SQL
        // value.
        db.exec(std::string("update news set pubdate=") + date + " where autoid=(select max(autoid) from news)");
    }
    test::insertRow(db, {.title = "正常日期的奇怪日期新闻", .pubdate = "2009-05-03"});
    if (indexed())
        indexEverything(db);
    store::Query plain(&db);
    // The expected order comes from SQLite itself, with the same sort search must follow: pubdate
    // descending, then autoid descending.
    plain.add("select title from news where instr(title,'奇怪日期')>0 order by pubdate desc, autoid desc");
    plain.open();
    const std::vector<std::string> expected = titles(plain);
    ASSERT_EQ(expected.size(), 7u);
    // Checks every limit from 1 to 7, so each cut point in the odd ordering must match the plain
    // query's prefix.
    for (const char* text : {"奇怪日期", "奇怪"})
        for (size_t limit = 1; limit <= expected.size(); ++limit)
            EXPECT_EQ(search(text, static_cast<int>(limit)),
                      std::vector<std::string>(expected.begin(), expected.begin() + static_cast<long>(limit)))
                << text << ", the newest " << limit;
}

// A text many rows hold is read along the date index: the same rows, the same order.
TEST(SearchCommonText, ListsTheNewestByDateFromManyRows) {
    // Rows 7 and 9 get later days than the other 24998, so the expected top three are 7, 9 and
    // then the newest of the rest, 24999.
    test::OpenNewsFile file;
    store::EnsureSearchIndex(file.db);
    file.db.writeTransaction([&] {
        for (int i = 0; i < 25000; ++i)
            test::insertRow(file.db, {.title = "常见标题 " + std::to_string(i),
                                      .pubdate = "2009-05-" + std::string(i == 7   ? "20"
                                                                          : i == 9 ? "19"
                                                                                   : "01")});
    });
    // A single batch of 20000 cannot cover all 25000 rows, so the search must join indexed rows
    // with rows still waiting.
    store::IndexNewTitles(file.db, 20000);
    store::Query query(&file.db);
    for (const char* text : {"常见标题", "常见"}) {
        // With a count limit above the row count the exact total comes back; with 10001 the count
        // stops there.
        EXPECT_EQ(store::OpenSearch(query, text, 3, 30000), 25000) << text;
        EXPECT_EQ(titles(query), (std::vector<std::string>{"常见标题 7", "常见标题 9", "常见标题 24999"})) << text;
        EXPECT_EQ(store::OpenSearch(query, text, 3, 10001), 10001) << text;
    }
}

// Builds an external-content trigram index kept up by insert and delete triggers. After
// EnsureSearchIndex, rows inserted later must not enter the index inside the write; they wait for
// IndexNewTitles. Rows from the old index and from its trigger must stay searchable.
TEST(SearchIndexUpgrade, AnIndexKeptByAnInsertTriggerKeepsItsRowsAndStopsGrowingInsideWrites) {
    test::OpenNewsFile file;
    store::Database& db = file.db;
    test::insertRow(db, {.title = "旧索引里的标题"});
    db.exec("create virtual table news_search using fts5(title, content='news', content_rowid='autoid', "
            "tokenize='trigram');"
            "create trigger news_search_insert after insert on news begin "
            "insert into news_search(rowid,title) values(new.autoid,new.title); end;"
            "create trigger news_search_delete after delete on news begin "
            "insert into news_search(news_search,rowid,title) values('delete',old.autoid,old.title); end;"
            "insert into news_search(news_search) values('rebuild')");
    test::insertRow(db, {.title = "触发器写入的标题"});
    store::EnsureSearchIndex(db);
    test::insertRow(db, {.title = "升级后写入的标题"});
    store::Query q(&db);
    q.add("select count(*) as n from news_search_docsize");
    q.open();
    // news_search_docsize holds one row per indexed document: the two rows from before the
    // upgrade.
    EXPECT_EQ(q.fieldAsInteger("n"), 2) << "the new row waits for the next batch";
    for (const char* text : {"旧索引里", "触发器写入", "升级后写入"}) {
        store::OpenSearch(q, text, 10);
        EXPECT_EQ(q.recordCount(), 1) << text;
    }
    // The one waiting row is taken by the next batch. Deleting everything afterwards must leave an
    // index that passes the integrity check.
    EXPECT_EQ(store::IndexNewTitles(db, 100), 1);
    db.exec("delete from news");
    EXPECT_EQ(integrity(db), "ok");
}

// When the index cannot be made, EnsureSearchIndex throws StoreError and leaves no trace of the
// index. HasSearchIndex then says false, batches do nothing, and search falls back to reading
// every title.
TEST(SearchIndexFailure, AFileWhoseIndexCannotBeMadeIsSearchedByReadingEveryTitle) {
    test::OpenNewsFile file;
    store::Database& db = file.db;
    test::insertRow(db, {.title = "没有索引也能找到"});
    // A name the index needs, taken: making the index fails as a full disk would.
    db.exec("create view news_search_state as select 0 as upto");
    EXPECT_THROW(store::EnsureSearchIndex(db), store::StoreError);
    EXPECT_FALSE(store::HasSearchIndex(db));
    EXPECT_EQ(store::IndexNewTitles(db, 10), 0);
    store::Query q(&db);
    q.add("select count(*) as n from sqlite_master where name like 'news_search%'");
    q.open();
    // Only the blocking view matches the pattern, so none of the index's own tables survived the
    // failure.
    EXPECT_EQ(q.fieldAsInteger("n"), 1) << "nothing of the index is left half made";
    for (const char* text : {"索引也能", "索引"}) {
        store::OpenSearch(q, text, 10);
        EXPECT_EQ(q.recordCount(), 1) << text;
        EXPECT_EQ(store::CountSearch(q, text, 10), 1) << text;
    }
}

// TitleHolds folds case for ASCII, full-width, Latin-1 and Greek letters, and keeps character
// order. An empty text is held by any title. An invalid byte matches only that same byte and is
// never skipped: "ab" is not found across a stray byte. A title cut inside a character still
// matches the same cut text.
TEST(TitleHolds, FoldsEachCharacterAndMatchesStrayBytesOnlyThemselves) {
    struct Case {
        std::string title, text;
        bool holds;
    };
    const Case cases[] = {
        {"Google Search", "SEARCH", true},
        {"ＳＥＯ实战", "ｓｅｏ", true},
        {"Ärger", "äRG", true},
        {"ΣΟΦΙΑ", "σοφια", true},
        {"站长网", "站长", true},
        {"站长网", "长站", false},
        {"abc", "", true},
        {"a\xff"
         "b",
         "\xff"
         "b",
         true},
        {"a\xff"
         "b",
         "ab", false},
        {"caf\xc3", "caf\xc3", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(store::TitleHolds(c.title, c.text), c.holds) << c.title << " / " << c.text;
}

// Titles are searched byte-wise, each folded to bytes first; the answer must be the
// one a search among decoded characters gives, whatever the bytes.
TEST(TitleHolds, TheByteWiseSearchAgreesWithTheCharacterWiseOne) {
    // Titles chosen where case folding is hard: changes of length, dotted and dotless i, final
    // sigma, signs that fold to plain letters, astral-plane letters, full-width forms, and
    // invalid, cut or overlong byte sequences.
    const std::string titles[] = {
        "站长网：搜索引擎优化 SEO 指南",
        "Straße STRASSE straẞe",
        "İstanbul ısparta IĞDIR i\xcc\x87",
        "ΣΟΦΙΑ σοφίας ς",
        "\xe2\x84\xaa"
        "elvin \xc5\xbfum",                         // Kelvin sign, long s
        "\xf0\x90\x90\x80\xf0\x90\x90\xa8 Deseret", // a letter of the astral planes and its small form
        "ＡＢＣ全角ａｂｃ",
        "a\xe4\xb8"
        "b \xe4\xb8\xad\xe6",                                   // a cut character, then a whole one, cut at the end
        "\xb8\xad\xe4\xb8\xad\xc0\x80\xe0\x81\x98\xed\xa0\x80", // stray, overlong and surrogate forms
        "\xf4\x90\x80\x80 \xff\xfe X",
        "\xe0\x81\xb8 \xf0\x84\xb8\xad", // "x" and "中" written too long
        "",
    };
    // Fixed needles for the cases above, including lone bytes and partial sequences.
    std::vector<std::string> needles = {"",         "s",        "SS",
                                        "ß",        "ẞ",        "i",
                                        "I",        "İ",        "ı",
                                        "σ",        "ς",        "Σ",
                                        "k",        "K",        "\xe2\x84\xaa",
                                        "\xc5\xbf", "S",        "\xf0\x90\x90\xa8",
                                        "abc",      "ＡＢＣ",   "中",
                                        "\xe4",     "\xb8\xad", "x",
                                        "\x80",     "\xe4\xb8", "b \xe4",
                                        "\xc0\x80"};
    // Every piece of every title too, cut anywhere, so needles start and end inside
    // characters as well as at their edges.
    for (const std::string& t : titles)
        for (size_t from = 0; from < t.size(); ++from)
            for (size_t length = 1; length <= 5 && from + length <= t.size(); ++length)
                needles.push_back(t.substr(from, length));
    // Counts the pairs that match, so the test fails if the reference never says yes and the
    // agreement proves nothing.
    int held = 0;
    for (const std::string& t : titles)
        for (const std::string& n : needles) {
            // TitleHoldsByCharacters is the reference the byte-wise TitleHolds must agree with for
            // every title and needle.
            const bool expected = store::TitleHoldsByCharacters(t, n);
            ASSERT_EQ(store::TitleHolds(t, n), expected) << "title \"" << t << "\", text \"" << n << "\"";
            held += expected;
        }
    EXPECT_GT(held, 0);
}
