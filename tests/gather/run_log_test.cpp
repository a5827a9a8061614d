/*
 * Tests the run log that RecordResults writes and ReadResults reads back. Rows come back newest
 * first, and a result without its own day is filed under the run's day. Filters narrow the rows by
 * source and by a range of days, and rows recorded more than sixty days before are pruned on
 * writing. A database without the table, or with a table lacking the unchanged and deferred
 * columns, is read as it is, and is created or widened only when a run writes. The result() helper
 * fills fixed counts, so each test varies only the day, key, start time and error.
 */
#include "gather/run_log.h"
#include "store/database.h"
#include "store/query.h"
#include "support/news_fixture.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace velmora;
using namespace velmora::gather;
using namespace std::chrono_literals;

namespace {

SourceResult result(std::string day, std::string key, SourceResult::Clock::time_point started, std::string error = {}) {
    SourceResult r;
    r.day = std::move(day);
    r.key = std::move(key);
    r.address = "http://s/" + r.key + "/" + r.day;
    r.started = started;
    r.ended = started + 1500ms;
    r.httpStatus = error.empty() ? 200 : 404;
    r.bytes = 12345;
    r.found = 10;
    r.inserted = 7;
    r.skipped = 1;
    r.refused = 2;
    r.undated = 3;
    r.error = std::move(error);
    return r;
}

// Reduces results to "key day" strings so order and filtering can be compared as plain string
// lists.
std::vector<std::string> keysAndDays(const std::vector<SourceResult>& results) {
    std::vector<std::string> out;
    for (const SourceResult& r : results)
        out.push_back(r.key + " " + r.day);
    return out;
}

// Queries sqlite_master directly, so it reports the table without going through the run-log code
// under test.
bool hasTable(store::Database& db) {
    store::Query q(&db);
    q.add("select count(*) as n from sqlite_master where name='gather_log'");
    q.open();
    return q.fieldAsInteger("n") == 1;
}

} // namespace

class RunLogTest : public ::testing::Test, protected test::OpenNewsFile {};

TEST_F(RunLogTest, ResultsComeBackWholeAndNewestFirst) {
    // Times are cast to milliseconds so the started and ended times read back compare exactly.
    const auto now = std::chrono::time_point_cast<std::chrono::milliseconds>(SourceResult::Clock::now());
    // The second result of this run has an empty day and must be filed under the run's day.
    RecordResults(db, "2009-05-01",
                  {result("2009-05-01", "admin5", now - 3h), result("", "chinaz", now - 2h, "HTTP status 404")});
    RecordResults(db, "2009-05-02", {result("2009-05-02", "admin5", now - 1h)});

    const std::vector<SourceResult> all = ReadResults(db);
    // Ordered by start time, newest first: one hour ago, two hours, then three.
    EXPECT_EQ(keysAndDays(all),
              (std::vector<std::string>{"admin5 2009-05-02", "chinaz 2009-05-01", "admin5 2009-05-01"}))
        << "a result without its own day takes the run's";
    const SourceResult& failed = all[1];
    // Only the day field takes the run's day; the address keeps the empty day it was built with.
    EXPECT_EQ(failed.address, "http://s/chinaz/");
    EXPECT_EQ(failed.started, now - 2h);
    EXPECT_EQ(failed.ended, now - 2h + 1500ms);
    EXPECT_EQ(failed.httpStatus, 404);
    EXPECT_EQ(failed.bytes, 12345);
    EXPECT_EQ((std::vector<int>{failed.found, failed.inserted, failed.skipped, failed.refused, failed.undated}),
              (std::vector<int>{10, 7, 1, 2, 3}));
    EXPECT_EQ(failed.error, "HTTP status 404");
}

TEST_F(RunLogTest, UnchangedAndDeferredPagesAndErrorDetailsAreKept) {
    const auto now = SourceResult::Clock::now();
    SourceResult unchanged = result("2009-05-02", "admin5", now - 2h);
    unchanged.httpStatus = 304;
    unchanged.unchanged = true;
    SourceResult deferred = result("2009-05-02", "chinaz", now - 1h);
    deferred.deferred = true;
    // A non-empty error makes result() set status 404; the short message and the longer detail are
    // kept as separate fields.
    SourceResult failed = result("2009-05-02", "jz123", now, "连接超时");
    failed.errorDetail = "Connection timed out after 30001 milliseconds";
    // An empty run day: each result already carries its own.
    RecordResults(db, {}, {unchanged, deferred, failed});
    const std::vector<SourceResult> all = ReadResults(db);
    ASSERT_EQ(all.size(), 3u);
    // Newest first puts the failure (now) before the deferred page (one hour ago) and the
    // unchanged one (two hours ago).
    EXPECT_EQ((std::vector<bool>{all[0].unchanged, all[1].unchanged, all[2].unchanged}),
              (std::vector<bool>{false, false, true}));
    EXPECT_EQ((std::vector<bool>{all[0].deferred, all[1].deferred, all[2].deferred}),
              (std::vector<bool>{false, true, false}));
    EXPECT_EQ(all[0].error, "连接超时");
    EXPECT_EQ(all[0].errorDetail, "Connection timed out after 30001 milliseconds");
}

// The run log of an earlier version lacks the columns of unchanged and deferred
// pages: it is read as it is, and gains them, keeping its rows, when a run writes.
TEST_F(RunLogTest, AnEarlierRunLogIsReadAndWidenedWhenWritten) {
    const std::string recently = std::to_string(
        std::chrono::duration_cast<std::chrono::milliseconds>((SourceResult::Clock::now() - 1h).time_since_epoch())
            .count());
    // Builds the narrower table with one row started an hour ago, recent enough that pruning on
    // the next write keeps it.
    db.exec("create table gather_log (autoid integer primary key autoincrement, day text not null, "
            "source text not null, address text not null, started integer not null, ended integer not null, "
            "http_status integer not null, bytes integer not null, found integer not null, inserted integer not null, "
            "skipped integer not null, refused integer not null, undated integer not null, error text not null);"
            "insert into gather_log(day,source,address,started,ended,http_status,bytes,found,inserted,skipped,"
            "refused,undated,error) values('2009-05-01','admin5','http://a/'," +
            recently + "," + recently + ",200,10,5,5,0,0,0,'')");
    // Reading works on the narrow table; the row lacking the new columns reads them as false.
    ASSERT_EQ(ReadResults(db).size(), 1u);
    SourceResult unchanged = result("2009-05-02", "admin5", SourceResult::Clock::now());
    unchanged.unchanged = true;
    // This write adds the missing columns and appends its row, keeping the old one.
    RecordResults(db, {}, {unchanged});
    const std::vector<SourceResult> all = ReadResults(db);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_TRUE(all[0].unchanged);
    EXPECT_FALSE(all[1].unchanged);
    EXPECT_EQ(all[1].found, 5);
}

TEST_F(RunLogTest, ReadsOneSourceAndARangeOfDays) {
    const auto now = SourceResult::Clock::now();
    RecordResults(db, {},
                  {result("2009-04-30", "admin5", now - 4h), result("2009-05-01", "admin5", now - 3h),
                   result("2009-05-01", "jz123", now - 2h), result("2009-05-03", "admin5", now - 1h)});
    // A filter is source key, first day and last day; an empty field leaves that bound open.
    struct Case {
        RunLogFilter filter;
        std::vector<std::string> expected;
    };
    // Only rows inside the day range are kept, so the later day drops out; an open end or start
    // widens the range; an empty key takes every source; an unknown key gives nothing.
    const Case cases[] = {
        {{"admin5", "2009-05-01", "2009-05-02"}, {"admin5 2009-05-01"}},
        {{"admin5", "2009-05-01", ""}, {"admin5 2009-05-03", "admin5 2009-05-01"}},
        {{"admin5", "", "2009-05-01"}, {"admin5 2009-05-01", "admin5 2009-04-30"}},
        {{"", "2009-05-01", "2009-05-01"}, {"jz123 2009-05-01", "admin5 2009-05-01"}},
        {{"chinaz", "", ""}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keysAndDays(ReadResults(db, c.filter)), c.expected)
            << "'" << c.filter.sourceKey << "' " << c.filter.firstDay << ".." << c.filter.lastDay;
}

// Pruned by when a source was gathered, not by the day it gathered: an old day
// gathered today is kept.
TEST_F(RunLogTest, ResultsRecordedMoreThanSixtyDaysAgoGoWhenWriting) {
    const auto now = SourceResult::Clock::now();
    // One result started 61 days ago and one 59 days ago; the age counts from the start time, so
    // the day fields play no part.
    RecordResults(db, {}, {result("2026-01-01", "old", now - 24h * 61), result("2026-01-02", "kept", now - 24h * 59)});
    // This write prunes: its own old day is kept because it was started now, and the 61-day-old
    // row goes.
    RecordResults(db, {}, {result("2009-05-02", "oldday", now)});
    EXPECT_EQ(keysAndDays(ReadResults(db)), (std::vector<std::string>{"oldday 2009-05-02", "kept 2026-01-02"}));
}

TEST_F(RunLogTest, AnOlderFileWithoutTheTableReadsEmptyAndGetsItWhenWritten) {
    // The fixture's file has no gather_log table, and reading must not create one.
    ASSERT_FALSE(hasTable(db)) << "the shipped schema has no run log";
    EXPECT_TRUE(ReadResults(db).empty());
    EXPECT_FALSE(hasTable(db)) << "reading changes nothing";
    RecordResults(db, "2009-05-02", {result("", "admin5", SourceResult::Clock::now())});
    EXPECT_TRUE(hasTable(db));
    EXPECT_EQ(ReadResults(db).size(), 1u);
    // EnsureRunLog on an existing table leaves its rows in place.
    EnsureRunLog(db);
    EXPECT_EQ(ReadResults(db).size(), 1u) << "making it again keeps what it holds";
}
