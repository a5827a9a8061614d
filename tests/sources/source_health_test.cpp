/*
 * Checks how a source's health is judged from the results its runs logged: which results belong to
 * which catalogue row, and what outcome, attention flag, hint, drift flag and last yielding day
 * HealthOf gives for a history. The builders below make SourceResult values for one feed, a day
 * apart by start time, plus variants for other sources, unchanged pages, deferred runs, broken
 * pages and undated items. The table test runs each case through HealthOf. The last test writes a
 * log through the news-file fixture, reads it back with ReadHealthResults and passes that to
 * HealthOfAll.
 */
#include "gather/run_log.h"
#include "sources/source_health.h"
#include "support/news_fixture.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace velmora;
using namespace velmora::sources;
using gather::SourceResult;
using namespace std::chrono_literals;

namespace {

// One fixed instant shared by every builder, cut to milliseconds, so results made in separate
// calls keep exact offsets from each other.
const auto kNow = std::chrono::time_point_cast<std::chrono::milliseconds>(SourceResult::Clock::now());

// A result of a feed at a fixed address; day 1 is 2009-05-01, each run a day apart
// unless told otherwise.
SourceResult feed(int day, long status, int found, const char* address = "http://f.cn/feed") {
    SourceResult r;
    r.day = QDate(2009, 5, day).toString(Qt::ISODate).toStdString();
    r.key = "rss";
    r.address = address;
    r.httpStatus = status;
    r.found = found;
    r.inserted = found;
    // Only 200 and 304 are clean fetches; any other status, 0 included, carries an error naming
    // it, which the hint check at the end looks for.
    r.error = status == 200 || status == 304 ? "" : "HTTP status " + std::to_string(status);
    // Day 1 starts 39 days before kNow and day 17 starts 23 days before, so a larger day is always
    // later and list order agrees with time order.
    r.started = r.ended = kNow - 24h * (40 - day);
    return r;
}

// Another source's result of the same run as r, with items or without.
SourceResult other(const SourceResult& r, int found) {
    SourceResult o = r;
    o.address = "http://other.cn/feed";
    o.found = o.inserted = found;
    o.httpStatus = 200;
    o.error.clear();
    // Two minutes after r with the same day string, so it sits in the same run and sorts after r.
    o.started += 2min;
    return o;
}

// Moves both start and end, giving a second result within the same day; used for a day read twice
// or an unchanged page between two empty runs.
SourceResult later(SourceResult r, std::chrono::minutes by) {
    r.started += by;
    r.ended += by;
    return r;
}

// A page told unchanged by its hash: it came with 200, and was not read.
SourceResult sameBytes(int day) {
    SourceResult r = feed(day, 200, 0);
    // Found stays 0; the unchanged flag is what lets the cases expect Unchanged rather than
    // FoundNothing.
    r.unchanged = true;
    return r;
}

// Not asked: its server had asked to be left alone.
SourceResult deferred(int day) {
    SourceResult r = feed(day, 0, 0);
    // Status 0 with nothing found would read as a failure; the deferred flag is what the last case
    // relies on for the run to be ignored.
    r.deferred = true;
    return r;
}

// A page that came with 200 but could not be read whole.
SourceResult broken(int day, int found, const char* error) {
    SourceResult r = feed(day, 200, found);
    // The status stays 200 but the error is set, so a page counts as failed even when items were
    // found.
    r.error = error;
    return r;
}
// A page read whole, one of its items refused: the error is that item's.
SourceResult refusedOne(int day) {
    SourceResult r = feed(day, 200, 4);
    // Four found, three stored, one refused; a history of these is expected to stay Ok, so an
    // item's own error must not fail the page.
    r.inserted = 3;
    r.refused = 1;
    r.error = "link 'javascript:;' is not an http or https address";
    return r;
}
// A feed's items all of other days: listed, none of the run's day.
SourceResult otherDaysOnly(SourceResult r) {
    // Found stays as given while nothing is inserted or skipped: items listed, none of the run's
    // day, which the cases do not count as the other source yielding.
    r.inserted = r.skipped = 0;
    return r;
}
SourceResult undated(SourceResult r, int count) {
    // Six undated of ten found is the case expecting drift; five of ten is the one that does not.
    r.undated = count;
    return r;
}

// Matches feed()'s default address, so every result built without an address belongs to this row.
const CatalogueRow kFeedRow{1, "rss", "http://f.cn/feed", true};

// Eight big runs long ago, then seven small ones with a failure among them, then a
// smaller one: against the seven it is no drift, against all it would be.
std::vector<SourceResult> lastSeven() {
    std::vector<SourceResult> out;
    for (int day = 1; day <= 8; ++day)
        out.push_back(feed(day, 200, 300));
    // Eight runs: seven finding 9 items and day 12 failing with status 0, so exactly seven runs
    // before day 17 found items.
    for (int day = 9; day <= 16; ++day)
        out.push_back(day == 12 ? feed(day, 0, 0) : feed(day, 200, 9));
    // Against the seven nines the median is 9 and 4 is not below 9 / 3 = 3; over all fifteen
    // yielding runs the eighth value, 300, would be the median and 4 would be far below it.
    out.push_back(feed(17, 200, 4));
    return out;
}

} // namespace

// A feed row matches only its exact address; a listing or a rule's row matches when the result's
// address is the row's address with the result's own day filled in.
TEST(SourceHealth, ResultsAreMatchedToTheirSourceExactly) {
    const CatalogueRow rows[] = {
        {1, "rss", "http://f.cn/feed", true},
        {2, "rss", "http://f.cn/feed?cat=2", true},
        {3, "admin5", "http://a5/news/", false},
        {4, "mine", "http://r.cn/list", false},
    };
    extract::ListingRule rule;
    rule.name = "mine";
    // Date placeholders filled from the result's day; row 4's address followed by this gives the
    // address of the ruled result.
    rule.address = "?d={yyyy}{mm}{dd}";
    struct Case {
        const char* what;
        SourceResult result;
        std::vector<int> rowsMatched;
    };
    SourceResult byDay = feed(2, 200, 3, "http://a5/news/2009-05-02.shtml");
    byDay.key = "admin5";
    SourceResult ruled = feed(2, 200, 3, "http://r.cn/list?d=20090502");
    ruled.key = "mine";
    const Case cases[] = {
        {"the feed", feed(2, 200, 3), {1}},
        {"the feed of one category", feed(2, 200, 3, "http://f.cn/feed?cat=2"), {2}},
        {"a longer address is another source", feed(2, 200, 3, "http://f.cn/feed?cat=23"), {}},
        {"a listing of the day", byDay, {3}},
        {"a rule's page of the day", ruled, {4}},
        {"another day's address is not that day's page",
         [&] {
             // Same address as byDay but a different day string, so the address no longer names
             // that day's page and no row may take it.
             SourceResult r = byDay;
             r.day = "2009-05-03";
             return r;
         }(),
         {}},
    };
    for (const Case& c : cases) {
        std::vector<int> matched;
        for (const CatalogueRow& row : rows)
            if (ResultIsOf(c.result, row, {rule}))
                matched.push_back(static_cast<int>(row.rowid));
        EXPECT_EQ(matched, c.rowsMatched) << c.what;
    }

    // Two feeds at one address prefix keep their own health.
    const std::vector<SourceHealth> health =
        HealthOfAll({rows[0], rows[1]}, {feed(2, 200, 5), feed(2, 404, 0, "http://f.cn/feed?cat=2")});
    EXPECT_EQ(health[0].outcome, SourceHealth::Outcome::Ok);
    EXPECT_EQ(health[1].outcome, SourceHealth::Outcome::Failed);
}

TEST(SourceHealth, FromTheKeptResults) {
    using O = SourceHealth::Outcome;
    struct Case {
        const char* what;
        std::vector<SourceResult> results;
        O outcome;
        bool attention;
        QString lastYield;
        bool drift = false;
    };
    // Empty fetches reused with other() so the other source's result shares their day and start.
    const SourceResult e3 = feed(3, 200, 0), e4 = feed(4, 200, 0);
    // As the cases expect: failure needs attention from the third failure in a row; an empty
    // listing only when it repeats on two days on which another source stored items, or when a day
    // that yielded before reads empty; lastYield is the newest day that found items, empty if
    // none.
    const Case cases[] = {
        {"never run", {}, O::NeverRun, false, ""},
        {"ok", {feed(1, 200, 5), feed(2, 200, 3)}, O::Ok, false, "2009-05-02"},
        {"failing twice", {feed(1, 200, 4), feed(2, 404, 0), feed(3, 0, 0)}, O::Failed, false, "2009-05-01"},
        {"failing three times", {feed(1, 500, 0), feed(2, 404, 0), feed(3, 0, 0)}, O::Failed, true, ""},
        {"failing then recovered",
         {feed(1, 0, 0), feed(2, 0, 0), feed(3, 0, 0), feed(4, 200, 2)},
         O::Ok,
         false,
         "2009-05-04"},
        {"an unchanged page is no failure and no empty listing",
         {feed(1, 200, 4), feed(2, 304, 0), feed(3, 304, 0), feed(4, 304, 0)},
         O::Unchanged,
         false,
         "2009-05-01"},
        {"empty once while others yielded: a quiet day",
         {feed(2, 200, 5), e3, other(e3, 4)},
         O::FoundNothing,
         false,
         "2009-05-02"},
        {"empty on two days while others yielded",
         {feed(2, 200, 5), e3, other(e3, 4), e4, other(e4, 6)},
         O::FoundNothing,
         true,
         "2009-05-02"},
        {"empty on two days, an unchanged page between",
         {feed(2, 200, 5), e3, other(e3, 4), later(feed(3, 304, 0), 60min), e4, other(e4, 6)},
         O::FoundNothing,
         true,
         "2009-05-02"},
        {"empty on two days while nothing else yielded either",
         {feed(2, 200, 5), e3, other(e3, 0), e4, other(e4, 0)},
         O::FoundNothing,
         false,
         "2009-05-02"},
        {"empty twice on one day",
         {feed(2, 200, 5), e4, other(e4, 4), later(e4, 90min)},
         O::FoundNothing,
         false,
         "2009-05-02"},
        {"empty on a day that yielded before",
         {feed(2, 200, 5), later(feed(2, 200, 0), 120min)},
         O::FoundNothing,
         true,
         "2009-05-02"},
        {"yielding again ends it", {e3, other(e3, 4), e4, other(e4, 6), feed(5, 200, 3)}, O::Ok, false, "2009-05-05"},

        {"far fewer than the median of the runs before",
         {feed(1, 200, 30), feed(2, 200, 28), feed(3, 200, 35), feed(4, 200, 9)},
         O::Ok,
         true,
         "2009-05-04",
         true},
        {"a third of the median is not below it",
         {feed(1, 200, 30), feed(2, 200, 27), feed(3, 200, 33), feed(4, 200, 10)},
         O::Ok,
         false,
         "2009-05-04"},
        {"only the last seven runs that found items count", lastSeven(), O::Ok, false, "2009-05-17"},
        {"most items undated", {feed(1, 200, 10), undated(feed(2, 200, 10), 6)}, O::Ok, true, "2009-05-02", true},
        {"half undated is not most", {feed(1, 200, 10), undated(feed(2, 200, 10), 5)}, O::Ok, false, "2009-05-02"},

        {"the same bytes as last time are no empty listing",
         {feed(1, 200, 4), later(sameBytes(1), 30min), later(sameBytes(1), 60min)},
         O::Unchanged,
         false,
         "2009-05-01"},
        {"a page over the size limit, cut off or not a feed, three times",
         {feed(1, 200, 4), broken(2, 0, "页面超过 8 MiB 的大小限制"), broken(3, 0, "服务器长时间没有响应"),
          broken(4, 0, "这不是 RSS 或 Atom 订阅源")},
         O::Failed,
         true,
         "2009-05-01"},
        {"a feed cut off halfway fails, its items kept",
         {broken(1, 7, "订阅源的 XML 格式有误")},
         O::Failed,
         false,
         "2009-05-01"},
        {"an item refused for its link is no failure of the page",
         {refusedOne(1), refusedOne(2), refusedOne(3)},
         O::Ok,
         false,
         "2009-05-03"},
        {"empty on two days while the others listed only other days",
         {feed(2, 200, 5), e3, otherDaysOnly(other(e3, 12)), e4, otherDaysOnly(other(e4, 11))},
         O::FoundNothing,
         false,
         "2009-05-02"},
        {"runs that left the source alone say nothing of it",
         {feed(1, 200, 4), deferred(2), deferred(3), deferred(4)},
         O::Ok,
         false,
         "2009-05-01"},
    };
    for (const Case& c : cases) {
        const SourceHealth h = HealthOf(kFeedRow, c.results);
        EXPECT_EQ(h.outcome, c.outcome) << c.what;
        EXPECT_EQ(h.needsAttention, c.attention) << c.what;
        // Holds for every case: a hint is given exactly when attention is asked for.
        EXPECT_EQ(h.needsAttention, !h.hint.isEmpty()) << c.what;
        EXPECT_EQ(h.drift, c.drift) << c.what;
        EXPECT_EQ(h.lastYieldDay, c.lastYield) << c.what;
    }
    // Case 3 fails three times, the last with status 0; the hint must carry that error's text.
    EXPECT_TRUE(HealthOf(kFeedRow, cases[3].results).hint.contains("HTTP status 0")) << "the hint says why";
    // Case 7 is empty on two days while the other source yielded.
    EXPECT_TRUE(HealthOf(kFeedRow, cases[7].results).hint.contains("网站可能改版了"));
    // Case 16 has most of its items undated.
    EXPECT_TRUE(HealthOf(kFeedRow, cases[16].results).hint.contains("日期无法识别"));
}

// The fixture supplies db, a news file the log is written to and read from.
class HealthResultsTest : public ::testing::Test, protected test::OpenNewsFile {};

// Health reads a bounded tail of each source's log, yet still sees the runs that
// found items further back, which the median needs.
TEST_F(HealthResultsTest, OneQueryGivesEachSourcesLatestAndItsYieldingRuns) {
    // The feed finds 20 items on days 1 to 5 and none on days 6 to 30; the other source finds 3 on
    // every one of the 30 days.
    std::vector<SourceResult> log;
    for (int day = 1; day <= 30; ++day)
        log.push_back(feed(day, 200, day <= 5 ? 20 : 0));
    for (int day = 1; day <= 30; ++day)
        log.push_back(other(feed(day, 200, 0), 3));
    gather::RecordResults(db, {}, log);

    const std::vector<SourceResult> read = ReadHealthResults(db);
    std::vector<int> feedDays, otherCount;
    for (const SourceResult& r : read)
        if (r.address == kFeedRow.url.toStdString())
            feedDays.push_back(QDate::fromString(QString::fromStdString(r.day), Qt::ISODate).day());
    // Fewer rows come back than the 60 written, so the read is bounded, yet day 1 must still be
    // among them.
    EXPECT_LT(read.size(), log.size());
    ASSERT_GE(feedDays.size(), 10u);
    EXPECT_EQ(feedDays.front(), 30) << "newest first";
    // Day 1 yielded and lies beyond the recent tail, so it is present only because yielding runs
    // are read whatever their age.
    EXPECT_EQ(feedDays.back(), 1) << "the runs that found items are read however old";

    const SourceHealth h = HealthOfAll({kFeedRow}, read).front();
    EXPECT_EQ(h.lastYieldDay, "2009-05-05");
    // Twenty-five empty days while the other source stored 3 each day.
    EXPECT_TRUE(h.needsAttention) << "empty for days while the other source yielded";
}
