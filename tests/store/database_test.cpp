/*
 * Tests opening a Database, reading Query fields, selecting rows, appending through a Table, and
 * concurrent writes from separate connections. Most tests make a news file in a TempDir and open
 * it. The open tests instead give a missing file or random bytes, then check that the error names
 * the path and that nothing was created or changed. A Query is built with add and then either
 * opened to read rows or executed. Fields are read by name or by zero-based place on the current
 * row.
 */
#include "store/database.h"
#include "store/query.h"
#include "store/table.h"
#include "support/news_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>
#include <thread>

using namespace velmora;
using velmora::test::TempDir;

namespace {

// Reads the whole file as raw bytes, so it can be compared byte for byte after a failed open.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

// open must not create the file it was given, and its error must include the path.
TEST(DatabaseOpen, MissingFileIsRefusedAndNotCreated) {
    TempDir dir;
    store::Database db(dir.file("nd.cfg"), "nd");
    try {
        db.open();
        FAIL() << "opened a missing file";
    } catch (const store::StoreError& e) {
        EXPECT_NE(std::string(e.what()).find(dir.file("nd.cfg")), std::string::npos) << e.what();
    }
    EXPECT_FALSE(db.isOpen());
    EXPECT_FALSE(std::filesystem::exists(dir.file("nd.cfg")));
}

TEST(DatabaseOpen, FileOfRandomBytesIsRefusedAndUntouched) {
    TempDir dir;
    const std::string file = dir.file("nd.cfg");
    // The 8192 bytes come from a generator with the fixed seed 7, so every run uses the same
    // content.
    std::string noise(8192, '\0');
    std::mt19937 rng(7);
    for (char& c : noise)
        c = static_cast<char>(rng());
    std::ofstream(file, std::ios::binary) << noise;
    store::Database db(file, "nd");
    try {
        db.open();
        FAIL() << "opened a file of random bytes";
    } catch (const store::StoreError& e) {
        EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
    }
    // The refused file stays byte-identical, and no write-ahead log file appears beside it.
    EXPECT_EQ(slurp(file), noise);
    EXPECT_FALSE(std::filesystem::exists(file + "-wal"));
}

// Errors from preparing a statement must carry the engine's own text, such as "no such table".
TEST(DatabaseOpen, StatementErrorsCarryTheEngineMessage) {
    TempDir dir;
    test::makeNewsFile(dir.file("nd.cfg"));
    store::Database db(dir.file("nd.cfg"), "nd");
    db.open();
    store::Query q(&db);
    q.add("select x from nowhere");
    try {
        q.open();
        FAIL();
    } catch (const store::StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("no such table"), std::string::npos) << e.what();
    }
    // A Query built without a Database throws when it is opened.
    store::Query closed;
    closed.add("select 1");
    EXPECT_THROW(closed.open(), store::StoreError);
}

TEST(QueryFields, ReadByNameAsTextIntegerAndNull) {
    TempDir dir;
    test::makeNewsFile(dir.file("nd.cfg"));
    store::Database db(dir.file("nd.cfg"), "nd");
    db.open();
    store::Query q(&db);
    q.add("select 42 as n, 'abc' as s, null as z, '17' as t");
    q.open();
    EXPECT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.fieldAsInteger("n"), 42);
    EXPECT_EQ(q.fieldAsText("n"), "42");
    // Names are matched without regard to case, so "S" finds column s.
    EXPECT_EQ(q.fieldAsText("S"), "abc");
    EXPECT_TRUE(q.fieldIsNull("z"));
    // NULL reads as empty text. The text '17' converts to the integer 17, but 'abc' does not
    // convert and throws.
    EXPECT_EQ(q.fieldAsText("z"), "");
    EXPECT_EQ(q.fieldAsInteger("t"), 17);
    EXPECT_THROW(q.fieldAsInteger("s"), store::StoreError);
    EXPECT_THROW(q.fieldAsText("missing"), store::StoreError);
    // By place, as a list reads many rows.
    EXPECT_EQ(q.fieldIndex("S"), 1);
    EXPECT_EQ(q.fieldAsInteger(q.fieldIndex("n")), 42);
    EXPECT_EQ(q.fieldAsText(q.fieldIndex("s")), "abc");
    EXPECT_TRUE(q.fieldIsNull(q.fieldIndex("z")));
    EXPECT_THROW(q.fieldAsInteger(q.fieldIndex("s")), store::StoreError);
    EXPECT_THROW(q.fieldIndex("missing"), store::StoreError);
    // Place 4 lies past the four columns, which are 0 to 3.
    EXPECT_THROW(q.fieldAsText(4), store::StoreError);
    // Moving past the only row sets eof, after which any field read, by name or place, throws.
    q.next();
    EXPECT_TRUE(q.eof());
    EXPECT_THROW(q.fieldAsText("n"), store::StoreError);
    EXPECT_THROW(q.fieldAsText(0), store::StoreError);
}

TEST(QueryFields, KeepsTheRowsAskedForInTheOrderAsked) {
    TempDir dir;
    test::makeNewsFile(dir.file("nd.cfg"));
    store::Database db(dir.file("nd.cfg"), "nd");
    db.open();
    store::Query q(&db);
    q.add("select 10 as n union all select 11 union all select 12");
    q.open();
    // Place 3 lies outside the three rows 0 to 2, so the whole call throws and no row is dropped.
    EXPECT_THROW(q.keepRows({2, 3}), store::StoreError);
    EXPECT_EQ(q.recordCount(), 3) << "a place outside the result changes nothing";
    q.next();
    // The loop reads without calling first, so keepRows({2, 0}) must leave the cursor on the first
    // kept row even though next had moved it. The rows read are 12, then 10.
    q.keepRows({2, 0});
    std::vector<std::int64_t> kept;
    for (; !q.eof(); q.next())
        kept.push_back(q.fieldAsInteger("n"));
    EXPECT_EQ(kept, (std::vector<std::int64_t>{12, 10}));
}

// Statements are kept prepared per connection; one run again after its table gained
// a column must name the new column too (it once read the column names as they were).
TEST(QueryFields, AKeptSelectSeesAColumnAddedSince) {
    TempDir dir;
    test::makeNewsFile(dir.file("nd.cfg"));
    store::Database db(dir.file("nd.cfg"), "nd");
    db.open();
    db.exec("create table t(a integer); insert into t values(1)");
    store::Query q(&db);
    q.add("select * from t");
    q.open();
    // Before the alter, column b is unknown.
    EXPECT_THROW(q.fieldAsInteger("b"), store::StoreError);
    db.exec("alter table t add column b integer not null default 7");
    // Opening again reads the column names afresh, so b appears, holding its default of 7 for the
    // existing row.
    q.open();
    EXPECT_EQ(q.fieldAsInteger("a"), 1);
    EXPECT_EQ(q.fieldAsInteger("b"), 7);
}

TEST(TableAppend, PostGivesTheNewAutoid) {
    TempDir dir;
    test::makeNewsFile(dir.file("nd.cfg"));
    store::Database db(dir.file("nd.cfg"), "nd");
    db.open();
    // One row already exists, so the appended row gets autoid 2.
    test::insertRow(db, {});
    store::Table tbl(&db);
    tbl.setTableName("news");
    tbl.open();
    EXPECT_TRUE(tbl.isActive());
    tbl.append();
    tbl.setField("title", std::string("新建文件夹"));
    tbl.setField("imageindex", 0);
    tbl.setField("pr_parent", -1);
    // After post the row can be read back, including autoid and readed. readed was never set, so
    // its 0 comes from the table itself.
    tbl.post();
    EXPECT_EQ(tbl.fieldAsInteger("autoid"), 2);
    EXPECT_EQ(tbl.fieldAsText("title"), "新建文件夹");
    EXPECT_EQ(tbl.fieldAsInteger("readed"), 0);

    // Opening a table that does not exist throws.
    store::Table missing(&db);
    missing.setTableName("nope");
    EXPECT_THROW(missing.open(), store::StoreError);
}

// Several threads check and insert overlapping links, each through its own
// connection: the write transaction around the pair keeps every link unique.
TEST(Concurrency, OverlappingLinksFromSeveralConnectionsAreStoredOnce) {
    TempDir dir;
    const std::string file = dir.file("nd.cfg");
    test::makeNewsFile(file);
    constexpr int kThreads = 4;
    constexpr int kLinks = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            store::Database db(file, "nd");
            db.open();
            store::Query q(&db);
            for (int i = 0; i < kLinks; ++i) {
                // 7 and 300 share no factor, so each thread visits all 300 links once, each thread
                // from its own start. For example, t=1 and i=0 gives link 13. The threads
                // therefore overlap completely.
                const std::string link = "http://x/" + std::to_string((i * 7 + t * 13) % kLinks);
                // The check and the insert run in one write transaction. Without it, two
                // connections could both find a link missing and both insert it.
                db.writeTransaction([&] {
                    q.clear();
                    q.add("select link from news where link =:p1");
                    q.setParam("p1", link);
                    q.open();
                    // Returning leaves only the lambda: the insert is skipped and the loop moves
                    // to the next link.
                    if (q.recordCount() > 0)
                        return;
                    q.clear();
                    q.add("insert into news(title,link,pubdate,source) values(:p1,:p2,:p3,:p4)");
                    q.setParam("p1", "t");
                    q.setParam("p2", link);
                    q.setParam("p3", "2009-5-2");
                    q.setParam("p4", "admin5");
                    q.execute();
                });
            }
        });
    }
    for (auto& t : threads)
        t.join();
    store::Database db(file, "nd");
    db.open();
    store::Query q(&db);
    q.add("select count(*) as n, count(distinct link) as d from news");
    q.open();
    // Both counts equal 300: every link is stored, and no link is stored twice.
    EXPECT_EQ(q.fieldAsInteger("n"), kLinks);
    EXPECT_EQ(q.fieldAsInteger("d"), kLinks);
}
