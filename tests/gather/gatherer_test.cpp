/*
 * Exercises Gatherer end to end against local HTTP servers. The fixture creates news and catalogue
 * files, adds catalogue rows through its own open connection, and records the run's started,
 * finished and failed events through RunWatch. StartUpdate reads the catalogue, forms each
 * source's task and address, fetches on worker threads and stores items. A run completes once, and
 * its per-source results appear both in the finished event and in the news database's log. The
 * tests cover counts, duplicates, overlapping and stopped runs, concurrency and per-host limits,
 * thread start failures, rule sources, polite repeat requests and a full disk.
 */
#include "gather/gatherer.h"
#include "gather/item_store.h"
#include "gather/run_log.h"
#include "page_server.h"
#include "run_watch.h"
#include "store/database.h"
#include "store/query.h"
#include "store/rule_table.h"
#include "support/event_wait.h"
#include "support/http_server.h"
#include "support/news_fixture.h"
#include "support/sample_pages.h"
#include "support/tiny_disk.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <system_error>

using namespace velmora;
using namespace velmora::gather;
using velmora::test::HttpServer;

namespace {

// Pages built from ranges that do not overlap hold distinct items. That is why pages for 0..3 and
// 4..6 store 7 rows, and 15 pages of 10 store 150.
std::string admin5Page(int first, int count, const char* date = "2009-05-02") {
    return test::Admin5Page(test::NumberedItems(first, count, "Item ", "n/", date));
}

// A loopback server's address under another host name: hosts are told apart by name.
std::string hostNamed(const test::PageServer& pages, const std::string& name) {
    std::string base = pages.base();
    return base.replace(base.find("127.0.0.1"), 9, name);
}

} // namespace

// Each test gets new files in a temporary directory. cd stays open so tests can add rows while the
// gatherer reads the catalogue through its own connection.
class GathererTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::makeNewsFile(dir.file("nd.cfg"));
        test::makeCatalogueFile(dir.file("cd.cfg"));
        cd.setFileName(dir.file("cd.cfg"));
        cd.open();
        gatherer = std::make_unique<Gatherer>(dir.file("nd.cfg"), dir.file("cd.cfg"));
        GatherSettings s;
        s.linkPrefixes["admin5"] = "http://a5/";
        s.linkPrefixes["jz123"] = "http://jz";
        s.limits = {2, 2};
        gatherer->setSettings(s);
        watch = std::make_unique<test::RunWatch>(*gatherer);
    }
    // The wait uses RunWatch's default timeout. Tests that need longer pass their own, as the
    // disk-full test does.
    bool runEnds() { return watch->ended(); }
    std::unique_ptr<store::Database> openNews() {
        auto nd = std::make_unique<store::Database>(dir.file("nd.cfg"), "nd");
        nd->open();
        return nd;
    }
    // Besides counting rows, this fails the calling test if any link appears twice, so every count
    // check doubles as a duplicate check.
    long long rows() {
        store::Database nd(dir.file("nd.cfg"), "nd");
        nd.open();
        store::Query q(&nd);
        q.add("select count(*) as n, count(distinct link) as d from news");
        q.open();
        EXPECT_EQ(q.fieldAsInteger("n"), q.fieldAsInteger("d")) << "a link stored twice";
        return q.fieldAsInteger("n");
    }

    test::TempDir dir;
    store::Database cd;
    HttpServer server;
    std::unique_ptr<Gatherer> gatherer;
    std::unique_ptr<test::RunWatch> watch;
};

// Both spellings of one day must give identical tasks. Each task line is the key as written,
// including the padded " jz123 ", then the address the kind formed and the utf8 flag. The unknown
// "other" keeps its address unchanged.
TEST_F(GathererTest, TaskLinesAndDaysForBothDateForms) {
    test::addSource(cd, "admin5", server.base() + "/A/", "0");
    test::addSource(cd, "chinaz", server.base() + "/C", "1");
    test::addSource(cd, " jz123 ", server.base() + "/J", "0");
    test::addSource(cd, "other", server.base() + "/O", "0");
    for (const char* day : {"2009-5-2", "2009-05-02"}) {
        watch->events.clear();
        const int startedBefore = gatherer->StartedCount();
        // StartUpdate returns before the run ends. Only the started event, with the zero-padded
        // day, is present afterwards, while the finished event repeats the day exactly as the
        // caller wrote it.
        gatherer->StartUpdate(day);
        const QString b = QString::fromStdString(server.base());
        EXPECT_EQ(gatherer->Tasks(),
                  (QStringList{"admin5|" + b + "/A/2009-05-02.shtml|0", "chinaz|" + b + "/C?date=2009-05-02|1",
                               " jz123 |" + b + "/J?postdate=2009-5-2|0", "other|" + b + "/O|0"}));
        EXPECT_EQ(gatherer->TaskCount(), 4);
        // StartedCount grows by one per catalogue row, four here, and FinishedCount catches up
        // once the run ends.
        EXPECT_EQ(gatherer->StartedCount(), startedBefore + 4);
        EXPECT_EQ(watch->events, QStringList{"started 2009-05-02"});
        ASSERT_TRUE(runEnds());
        EXPECT_EQ(watch->events.last(), QStringLiteral("finished %1 0").arg(day)) << "the day as it was asked for";
        EXPECT_EQ(gatherer->FinishedCount(), gatherer->StartedCount());
    }
}

// The last worker to end stored nothing, the others stored 7 items between them:
// the last one still asks for the refresh and reports all 7.
TEST_F(GathererTest, TheLastWorkerCompletesTheRunWithTheRunsCount) {
    server.route("/A/2009-05-02.shtml", {200, admin5Page(0, 4)});
    server.route("/B/2009-05-02.shtml", {200, admin5Page(4, 3)});
    // /J is delayed 400 ms, so the worker that stored nothing ends after both admin5 workers.
    server.route("/J", {.status = 200, .body = "<html>no items</html>", .delayMs = 400});
    test::addSource(cd, "admin5", server.base() + "/A/", "0");
    test::addSource(cd, "admin5", server.base() + "/B/", "0");
    test::addSource(cd, "jz123", server.base() + "/J", "0");
    gatherer->StartUpdate("2009-5-2");
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(watch->events.last(), "finished 2009-5-2 7");
    EXPECT_EQ(rows(), 7);

    // Same day in its padded form: every link is already stored, so the count is 0.
    gatherer->StartUpdate("2009-05-02");
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(watch->events.last(), "finished 2009-05-02 0") << "a second run stores nothing";
}

TEST_F(GathererTest, EachSourceReportsWhatItDidAndTheRunKeepsTheResults) {
    // The page lists items 0 to 2, then item 0 again. That gives found 4, inserted 3 and skipped
    // 1. The 300 ms delay keeps the run alive long enough for the isRunning checks.
    server.route("/A/2009-05-02.shtml", {.status = 200, .body = admin5Page(0, 3) + admin5Page(0, 1), .delayMs = 300});
    test::addSource(cd, "admin5", server.base() + "/A/", "0");
    test::addSource(cd, "admin5", server.base() + "/missing/", "0");
    test::addSource(cd, "nosuchkind", server.base() + "/O", "0");

    gatherer->StartUpdate("2009-05-02");
    EXPECT_TRUE(gatherer->isRunning());
    // isRunning with a day accepts either spelling of the running day and is false for any other
    // day.
    EXPECT_TRUE(gatherer->isRunning("2009-5-2"));
    EXPECT_FALSE(gatherer->isRunning("2009-5-3"));
    ASSERT_TRUE(runEnds());
    EXPECT_FALSE(gatherer->isRunning());
    EXPECT_FALSE(gatherer->isRunning("2009-5-2"));
    EXPECT_EQ(watch->finishes(), QStringList{"finished 2009-05-02 3"});
    EXPECT_EQ(gatherer->lastResults().size(), watch->finished[0].results.size());

    std::map<std::string, SourceResult> byAddress;
    for (const SourceResult& r : watch->finished[0].results)
        byAddress[r.address.substr(server.base().size())] = r;
    ASSERT_EQ(byAddress.size(), 3u);
    const SourceResult& ok = byAddress["/A/2009-05-02.shtml"];
    EXPECT_EQ(ok.key, "admin5");
    EXPECT_EQ(ok.httpStatus, 200);
    EXPECT_GT(ok.bytes, 0);
    EXPECT_EQ(ok.found, 4);
    EXPECT_EQ(ok.inserted, 3);
    EXPECT_EQ(ok.skipped, 1) << "the page lists one link twice";
    EXPECT_EQ(ok.error, "");
    EXPECT_LE(ok.started, ok.ended);
    const SourceResult& missing = byAddress["/missing/2009-05-02.shtml"];
    EXPECT_EQ(missing.httpStatus, 404);
    EXPECT_EQ(missing.error, "服务器返回 404");
    EXPECT_EQ(missing.found, 0);
    // A row whose key names no kind keeps its catalogue address, since no kind formed a dated one.
    EXPECT_FALSE(byAddress["/O"].error.empty()) << "an unknown kind says so";
    EXPECT_EQ(watch->events.count("store failed"), 0) << "a failed download is not a storing error";
}

TEST_F(GathererTest, DuplicateLinksAndTheSamePageTwiceAreStoredOnce) {
    // The page lists 50 items twice, and the same row appears twice in the catalogue. That is 200
    // items found and only 50 distinct links, so only 50 rows are stored.
    server.route("/A/2009-05-02.shtml", {200, admin5Page(0, 50) + admin5Page(0, 50)});
    test::addSource(cd, "admin5", server.base() + "/A/", "0");
    test::addSource(cd, "admin5", server.base() + "/A/", "0");
    gatherer->StartUpdate("2009-5-2");
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(watch->finished.back().inserted, 50);
    EXPECT_EQ(rows(), 50);
}

TEST_F(GathererTest, OverlappingRunsCompleteOnceWithTheNewerRunsCount) {
    server.route("/slow/2009-05-01.shtml", {.status = 200, .body = admin5Page(0, 5, "2009-05-01"), .delayMs = 600});
    server.route("/slow/2009-05-02.shtml", {200, admin5Page(100, 2)});
    test::addSource(cd, "admin5", server.base() + "/slow/", "0");
    // The second StartUpdate arrives while the first run's 600 ms page is still loading. Only one
    // finish is emitted, naming the first run's day and counting both runs' items: 5 + 2 = 7.
    gatherer->StartUpdate("2009-5-1");
    gatherer->StartUpdate("2009-5-2");
    ASSERT_TRUE(runEnds());
    const QStringList done = watch->finishes();
    ASSERT_EQ(done.size(), 1) << watch->events.join("\n").toStdString();
    EXPECT_EQ(done.first(), "finished 2009-5-1 7") << "the slow worker of the first run ends last";
    // StartedCount counts the worker of each run, while TaskCount holds only the latest run's
    // single task.
    EXPECT_EQ(gatherer->StartedCount(), 2);
    EXPECT_EQ(gatherer->TaskCount(), 1);
}

// The second run's source must not wait for a thread the first run keeps busy.
TEST_F(GathererTest, ARunStartedWhileAnotherIsBusyDoesNotWaitForIt) {
    server.route("/slow/2009-05-01.shtml", {.status = 200, .body = admin5Page(0, 5, "2009-05-01"), .delayMs = 1500});
    server.route("/slow/2009-05-02.shtml", {200, admin5Page(100, 2)});
    test::addSource(cd, "admin5", server.base() + "/slow/", "0");
    gatherer->StartUpdate("2009-5-1");
    // Waiting until the slow request reaches the server ensures the first run's worker is busy
    // before the second run starts.
    ASSERT_TRUE(test::waitFor([&] { return server.requestCount("/slow/2009-05-01.shtml") == 1; }));
    gatherer->StartUpdate("2009-5-2");
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(watch->finishes(), QStringList{"finished 2009-5-1 7"}) << "the first run's slow source ends last";
}

TEST_F(GathererTest, ItemsWithoutAReadableDateAreStoredUnderTheRunsDay) {
    // Items dated "2009-5-1", "someday" and "". The first is stored under its own day, written as
    // 2009-05-01. The other two take the run's day, so undated is 2.
    server.route("/A/2009-05-02.shtml",
                 {200, admin5Page(0, 1, "2009-5-1") + admin5Page(1, 1, "someday") + admin5Page(2, 1, "")});
    test::addSource(cd, "admin5", server.base() + "/A/", "0");
    gatherer->StartUpdate("2009-5-2");
    ASSERT_TRUE(runEnds());
    EXPECT_FALSE(watch->events.contains("store failed")) << "a date the page garbled is no storing error";
    EXPECT_EQ(watch->events.last(), "finished 2009-5-2 3");
    const std::vector<SourceResult>& results = watch->finished.back().results;
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].undated, 2);
    EXPECT_EQ(results[0].day, "2009-05-02");
    store::Database nd(dir.file("nd.cfg"), "nd");
    nd.open();
    store::Query q(&nd);
    // autoid follows insertion order, so dates come back in page order.
    q.add("select pubdate from news order by autoid");
    q.open();
    std::vector<std::string> dates;
    for (; !q.eof(); q.next())
        dates.push_back(q.fieldAsText("pubdate"));
    EXPECT_EQ(dates, (std::vector<std::string>{"2009-05-01", "2009-05-02", "2009-05-02"}));
}

TEST_F(GathererTest, CatalogueFailuresAndBadDates) {
    // Month 13 is rejected before any event is emitted.
    EXPECT_THROW(gatherer->StartUpdate("2009-13-1"), std::runtime_error);
    EXPECT_TRUE(watch->events.isEmpty()) << "a date that is no day changes nothing";

    gatherer->StartUpdate("2009-5-2");
    // With no rows, both events are emitted inside StartUpdate itself.
    EXPECT_EQ(watch->events, (QStringList{"started 2009-05-02", "finished 2009-5-2 0"}))
        << "an empty catalogue completes at once";

    watch->events.clear();
    // The fixture's connection is closed before the catalogue file is removed. The run then emits
    // started, emits failed and rethrows StoreError.
    cd.close();
    std::filesystem::remove(dir.file("cd.cfg"));
    EXPECT_THROW(gatherer->StartUpdate("2009-5-2"), store::StoreError);
    ASSERT_EQ(watch->events.size(), 2);
    EXPECT_EQ(watch->events[0], "started 2009-05-02");
    EXPECT_TRUE(watch->events[1].startsWith("failed: ")) << watch->events[1].toStdString();
    EXPECT_FALSE(gatherer->isRunning());
}

TEST_F(GathererTest, ANullCatalogueFieldFailsTheRun) {
    store::Query q(&cd);
    // A row whose pr_url is null fails the whole run, and the failure names the missing value.
    q.add("insert into url(pr_name,pr_url,utf8) values('admin5',null,'0')");
    q.execute();
    EXPECT_THROW(gatherer->StartUpdate("2009-5-2"), store::StoreError);
    EXPECT_TRUE(watch->events.last().contains("has no value")) << watch->events.last().toStdString();
}

TEST_F(GathererTest, MoreSourcesThanTwelveAreAllGathered) {
    for (int i = 0; i < 15; ++i) {
        const std::string path = "/s" + std::to_string(i) + "/";
        server.route(path + "2009-05-02.shtml", {200, admin5Page(i * 10, 10)});
        test::addSource(cd, "admin5", server.base() + path, "0");
    }
    gatherer->StartUpdate("2009-5-2");
    // Workers has one slot per catalogue row, fifteen here.
    EXPECT_EQ(gatherer->Workers().size(), 15u);
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(watch->events.last(), "finished 2009-5-2 150");
}

TEST_F(GathererTest, AStopEndsHungWorkersQuicklyAndSilently) {
    server.route("/hang/2009-05-02.shtml", {.hang = true});
    test::addSource(cd, "admin5", server.base() + "/hang/", "0");
    test::addSource(cd, "admin5", server.base() + "/hang/", "0");
    GatherSettings s;
    // Timeouts this long mean only StopAll, not a timeout, can end the hanging requests within the
    // 1500 ms checked below.
    s.limits = {30, 60};
    gatherer->setSettings(s);
    gatherer->StartUpdate("2009-5-2");
    // This gives both workers time to send their requests and start hanging.
    QThread::msleep(200);
    const auto start = std::chrono::steady_clock::now();
    gatherer->StopAll();
    // After StopAll the run is over at once, and FinishedCount is made equal to StartedCount
    // without any finished event.
    EXPECT_FALSE(gatherer->isRunning()) << "a stopped run is over at once";
    EXPECT_EQ(gatherer->FinishedCount(), gatherer->StartedCount());
    EXPECT_TRUE(gatherer->waitForWorkers(2000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    // Every worker slot must end as nullptr once its task has ended.
    ASSERT_TRUE(test::waitFor([&] { return gatherer->Workers() == std::vector<const TgetRss*>(2, nullptr); }))
        << "a slot never leads to a task that has ended";
    EXPECT_EQ(watch->events, QStringList{"started 2009-05-02"}) << "a stopped worker reports nothing";
}

// A run stopped half-way leaves nothing behind that would keep the next one from
// ending, or make it end early.
TEST_F(GathererTest, ARunAfterAStopEndsWithItsOwnSources) {
    server.route("/A/2009-05-02.shtml", {.status = 200, .body = admin5Page(0, 4), .delayMs = 500});
    test::addSource(cd, "admin5", server.base() + "/A/", "0");
    gatherer->StartUpdate("2009-5-2");
    ASSERT_TRUE(test::waitFor([&] { return server.requestCount("/A/2009-05-02.shtml") == 1; }));
    gatherer->StopAll();
    // The first run is stopped after its request reached the server, then restarted at once. Its
    // worker must neither complete the second run nor be counted in it: one finished event with 4
    // items and one result.
    gatherer->StartUpdate("2009-5-2");
    EXPECT_TRUE(gatherer->isRunning());
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(watch->events, (QStringList{"started 2009-05-02", "started 2009-05-02", "finished 2009-5-2 4"}));
    EXPECT_EQ(watch->finished.back().results.size(), 1u);
    EXPECT_FALSE(gatherer->isRunning());
}

// More sources than may run at once: each still gets its task and its result, no
// more downloads run at a time than allowed, and the run completes once.
TEST_F(GathererTest, ACatalogueLargerThanTheConcurrencyLimitIsGatheredWhole) {
    test::PageServer pages;
    const int sources = 24;
    for (int i = 0; i < sources; ++i) {
        const std::string folder = "/s" + std::to_string(i) + "/";
        // The 30 ms delay keeps downloads overlapping, so mostAtOnce can show whether more than
        // three ever ran together.
        pages.route(folder + "2009-05-02.shtml", {.head = admin5Page(i * 5, 5), .delayMs = 30});
        test::addSource(cd, "admin5", pages.base() + folder, "0");
    }
    GatherSettings s;
    s.linkPrefixes["admin5"] = "http://a5/";
    s.concurrency = 3;
    gatherer->setSettings(s);
    gatherer->StartUpdate("2009-5-2");
    EXPECT_EQ(gatherer->TaskCount(), sources);
    EXPECT_EQ(gatherer->Workers().size(), static_cast<size_t>(sources));
    ASSERT_TRUE(runEnds());
    // Any late, queued finished signal is delivered here, so a second completion would show in
    // finishes().
    QCoreApplication::processEvents();
    EXPECT_EQ(watch->finishes(), QStringList{"finished 2009-5-2 120"});
    EXPECT_EQ(gatherer->FinishedCount(), sources);
    EXPECT_EQ(watch->finished[0].results.size(), static_cast<size_t>(sources));
    EXPECT_LE(pages.mostAtOnce(), 3);
    EXPECT_EQ(rows(), 120);
}

// A small site takes many connections at once from one reader for an attack, and
// its listen queue overflows: no more than two requests go to one host at a time.
TEST_F(GathererTest, FewRequestsWaitForOneServerAtATime) {
    test::PageServer first;
    test::PageServer second;
    for (int i = 0; i < 16; ++i) {
        // Ten sources on one server and six on the other, with concurrency 8. Each server must
        // still see at most two requests at once.
        test::PageServer& pages = i < 10 ? first : second;
        const std::string folder = "/s" + std::to_string(i) + "/";
        pages.route(folder + "2009-05-02.shtml", {.head = admin5Page(i * 5, 5), .delayMs = 60});
        test::addSource(cd, "admin5", pages.base() + folder, "0");
    }
    GatherSettings s;
    s.linkPrefixes["admin5"] = "http://a5/";
    s.concurrency = 8;
    gatherer->setSettings(s);
    gatherer->StartUpdate("2009-5-2");
    ASSERT_TRUE(runEnds());
    EXPECT_LE(first.mostAtOnce(), 2);
    EXPECT_LE(second.mostAtOnce(), 2);
    // 16 sources of 5 items each give 80 rows, and every source must end without error.
    EXPECT_EQ(rows(), 80);
    for (const SourceResult& r : watch->finished.back().results)
        EXPECT_EQ(r.error, "") << r.address;
}

// A run over many pages of one server that keeps connections open costs it no more
// connections than requests at once, in this run and the next.
TEST_F(GathererTest, ARunReusesTheConnectionsItsServerKeepsOpen) {
    server.keepConnections(true);
    for (int i = 0; i < 12; ++i) {
        const std::string folder = "/s" + std::to_string(i) + "/";
        // The ETag makes every page of the second run unchanged. Both runs together must open no
        // more connections than kRequestsPerHost.
        server.route(folder + "2009-05-02.shtml", {.body = admin5Page(i * 5, 5), .etag = "\"v\""});
        test::addSource(cd, "admin5", server.base() + folder, "0");
    }
    for (int run = 0; run < 2; ++run) {
        gatherer->StartUpdate("2009-5-2");
        ASSERT_TRUE(runEnds());
        for (const SourceResult& r : watch->finished.back().results)
            EXPECT_EQ(r.error, "") << r.address;
    }
    // 12 pages of 5 items each: the second run adds nothing.
    EXPECT_EQ(rows(), 60);
    EXPECT_EQ(watch->finished.back().results.size(), 12u);
    for (const SourceResult& r : watch->finished.back().results)
        EXPECT_TRUE(r.unchanged) << r.address;
    EXPECT_LE(server.connections(), velmora::settings::kRequestsPerHost);
}

// A slow host listed first takes two threads, not all of them: the sources of
// another host behind it are read meanwhile, not after it.
TEST_F(GathererTest, ABusyHostDoesNotHoldUpTheSourcesOfAnother) {
    test::PageServer slow;
    test::PageServer quick;
    for (int i = 0; i < 8; ++i) {
        test::PageServer& pages = i < 6 ? slow : quick;
        const std::string folder = "/s" + std::to_string(i) + "/";
        pages.route(folder + "2009-05-02.shtml", {.head = admin5Page(i * 5, 5), .delayMs = i < 6 ? 400 : 0});
        test::addSource(cd, "admin5", hostNamed(pages, i < 6 ? "127.0.0.1" : "localhost") + folder, "0");
    }
    GatherSettings s;
    s.linkPrefixes["admin5"] = "http://a5/";
    s.concurrency = 4;
    gatherer->setSettings(s);
    gatherer->StartUpdate("2009-5-2");
    ASSERT_TRUE(runEnds());
    const std::vector<SourceResult>& results = watch->finished.back().results;
    ASSERT_EQ(results.size(), 8u);
    // With concurrency 4, the check requires the first two results to be the quick host's. That
    // can only hold if the slow host did not take every thread.
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(results[i].address.rfind(hostNamed(quick, "localhost"), 0), 0u) << i << ": " << results[i].address;
    EXPECT_LE(slow.mostAtOnce(), velmora::settings::kRequestsPerHost);
    EXPECT_EQ(rows(), 40);
}

// Requests waiting for their turn at a server that answers nothing end with a stop
// and never reach it.
TEST_F(GathererTest, AStopReachesRequestsWaitingForTheirServer) {
    test::PageServer pages;
    pages.route("/hang/2009-05-02.shtml", {.hang = true});
    // Six identical sources on one host with concurrency 6. Only two requests are let through, and
    // the other four wait for their turn at the host.
    for (int i = 0; i < 6; ++i)
        test::addSource(cd, "admin5", pages.base() + "/hang/", "0");
    GatherSettings s;
    s.limits = {30, 60};
    s.concurrency = 6;
    gatherer->setSettings(s);
    gatherer->StartUpdate("2009-5-2");
    ASSERT_TRUE(test::waitFor([&] { return pages.requestCount("/hang/2009-05-02.shtml") == 2; }));
    gatherer->StopAll();
    EXPECT_TRUE(gatherer->waitForWorkers(3000));
    // The count stays at 2, so none of the four waiting requests was sent after StopAll.
    EXPECT_EQ(pages.requestCount("/hang/2009-05-02.shtml"), 2) << "a waiting request went out after the stop";
    QCoreApplication::processEvents();
    EXPECT_EQ(watch->events, QStringList{"started 2009-05-02"}) << "nothing reports";
}

TEST_F(GathererTest, AStopReachesQueuedTasksAtOnce) {
    test::PageServer pages;
    pages.route("/hang/2009-05-02.shtml", {.hang = true});
    for (int i = 0; i < 6; ++i)
        test::addSource(cd, "admin5", pages.base() + "/hang/", "0");
    GatherSettings s;
    s.limits = {30, 60};
    // Concurrency 2 leaves four tasks queued behind the two hanging requests.
    s.concurrency = 2;
    gatherer->setSettings(s);
    gatherer->StartUpdate("2009-5-2");
    ASSERT_TRUE(test::waitFor([&] { return pages.requestCount("/hang/2009-05-02.shtml") == 2; }));
    gatherer->StopAll();
    EXPECT_TRUE(gatherer->waitForWorkers(3000));
    QCoreApplication::processEvents();
    EXPECT_EQ(pages.requestCount("/hang/2009-05-02.shtml"), 2) << "a queued task ran after the stop";
    EXPECT_EQ(watch->events, QStringList{"started 2009-05-02"}) << "nothing reports";
    // Queued tasks that the stop ended write no result rows to the news database's log.
    EXPECT_TRUE(ReadResults(*openNews()).empty()) << "nor is logged";
}

// Threads that cannot be started: without one to store, the run fails at once and
// nothing is fetched or stored on the caller's thread; with only the writer, every
// source fails and says why; with one more, the run makes do with it.
TEST_F(GathererTest, ARunMakesDoWithTheThreadsItCanStart) {
    for (int i = 0; i < 6; ++i) {
        const std::string path = "/s" + std::to_string(i) + "/";
        server.route(path + "2009-05-02.shtml", {200, admin5Page(i * 10, 10)});
        test::addSource(cd, "admin5", server.base() + path, "0");
    }
    struct Case {
        int threads;
        const char* end;
        const char* error;
        long long stored;
        size_t logged; ///< results in the run log so far
    };
    // Threads 0: even the writer fails, so the run fails and nothing is fetched or logged. Threads
    // 1: only the writer starts, so all six downloads fail and six results are logged. Threads 2:
    // one download thread serves all six sources, storing 60 rows and bringing the log to 12 in
    // total.
    const Case cases[] = {
        {0, "failed: no thread could be started for storing: no threads", "no thread could be started for storing", 0,
         0},
        {1, "finished 2009-5-2 0", "no thread could be started for the download: no threads", 0, 6},
        {2, "finished 2009-5-2 60", "", 60, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.threads);
        // The writer of the run before has handed back its last source, but may not have ended.
        ASSERT_TRUE(gatherer->waitForWorkers(2000));
        // The counter is held in a shared_ptr so every copy of the startThread lambda counts into
        // the same place.
        auto started = std::make_shared<std::atomic<int>>(0);
        GatherSettings s;
        s.linkPrefixes["admin5"] = "http://a5/";
        s.startThread = [started, limit = c.threads](std::function<void()> body) {
            // fetch_add returns the value before the increment. With limit 1, the first call sees
            // 0 and starts a thread, and the second sees 1 and throws.
            if (started->fetch_add(1) >= limit)
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "no threads");
            return std::thread(std::move(body));
        };
        gatherer->setSettings(s);
        gatherer->StartUpdate("2009-5-2");
        ASSERT_TRUE(runEnds());
        EXPECT_TRUE(watch->events.last().startsWith(c.end)) << watch->events.last().toStdString();
        EXPECT_FALSE(gatherer->isRunning());
        ASSERT_EQ(gatherer->lastResults().size(), 6u);
        for (const SourceResult& r : gatherer->lastResults())
            EXPECT_EQ(r.error.substr(0, std::strlen(c.error)), c.error) << r.address;
        EXPECT_EQ(rows(), c.stored);
        // The log keeps results from earlier cases, so the expected counts accumulate: 0, 6, 12.
        EXPECT_EQ(ReadResults(*openNews()).size(), c.logged);
    }
    // Across all three cases, /s0 is requested once, only in the two-thread case.
    EXPECT_EQ(server.requestCount("/s0/2009-05-02.shtml"), 1) << "fetched only when something could store it";
}

TEST_F(GathererTest, EachSourcesResultIsLoggedInTheNewsDatabase) {
    server.route("/A/2009-05-02.shtml", {200, admin5Page(0, 3)});
    test::addSource(cd, "admin5", server.base() + "/A/", "0");
    // The padded key is logged trimmed. Both rows therefore match the filter on "admin5" for the
    // day, and both come back.
    test::addSource(cd, " admin5 ", server.base() + "/missing/", "0");
    gatherer->StartUpdate("2009-5-2");
    ASSERT_TRUE(runEnds());
    const std::vector<SourceResult> logged = ReadResults(*openNews(), {"admin5", "2009-05-02", "2009-05-02"});
    ASSERT_EQ(logged.size(), 2u);
    std::map<std::string, SourceResult> byAddress;
    for (const SourceResult& r : logged)
        byAddress[r.address.substr(server.base().size())] = r;
    for (const SourceResult& r : watch->finished.back().results) {
        const SourceResult& l = byAddress[r.address.substr(server.base().size())];
        EXPECT_EQ(l.day, "2009-05-02");
        EXPECT_EQ(l.key, "admin5");
        EXPECT_EQ(l.httpStatus, r.httpStatus);
        EXPECT_EQ(l.bytes, r.bytes);
        EXPECT_EQ(l.found, r.found);
        EXPECT_EQ(l.inserted, r.inserted);
        EXPECT_EQ(l.error, r.error);
        // Logged end times must match the reported ones to the millisecond.
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(l.ended - r.ended).count(), 0);
    }
    EXPECT_EQ(byAddress["/A/2009-05-02.shtml"].inserted, 3);
    EXPECT_EQ(byAddress["/missing/2009-05-02.shtml"].error, "服务器返回 404");
}

TEST(DayText, ReadsDaysWithAndWithoutLeadingZeros) {
    int y, m, d;
    EXPECT_TRUE(ParseDayText("2009-5-2", y, m, d));
    EXPECT_EQ(m, 5);
    EXPECT_TRUE(ParseDayText("2009-05-02", y, m, d));
    EXPECT_EQ(d, 2);
    // February 30 is not a real day, and "/" is not an accepted separator.
    EXPECT_FALSE(ParseDayText("2009-2-30", y, m, d));
    EXPECT_FALSE(ParseDayText("2009/5/2", y, m, d));
    EXPECT_FALSE(ParseDayText("", y, m, d));
}

// A key that is no built-in kind is looked up among the catalogue's rules: the
// page is read by the rule and its items stored like any source's, undated ones
// with the day, refused links counted; a key that is neither says so.
TEST_F(GathererTest, SourcesOfARuleAreGatheredThroughIt) {
    // Four rows with dates written in different forms. The last row's javascript: link is refused,
    // which leaves found 4, inserted 3, refused 1 and undated 1.
    const std::string gbk = "<html><head><meta charset=gb2312></head><body><div class=t>"
                            "<p><a href='/r/1'>\xD2\xBB</a><i>2009-05-02 10:00</i></p>"
                            "<p><a href='/r/2'>\xB6\xFE</a><i>5\xD4\xC2"
                            "2\xC8\xD5</i></p>"
                            "<p><a href='/r/3'>\xC8\xFD</a><i>\xB2\xBB\xC3\xF7</i></p>"
                            "<p><a href='javascript:;'>x</a><i>2009-05-02</i></p></div>";
    server.route("/R/2009/5/2.html", {.status = 200, .body = gbk});
    // The address pattern uses an unpadded month and day, so the fetched address ends in
    // 2009/5/2.html, as checked below.
    store::RuleRow rule{"mine", "{yyyy}/{m}/{d}.html", "//div[@class='t']/p", "a", "a/@href", "i", "", "auto"};
    store::SaveRule(cd, rule);
    test::addSource(cd, "mine", server.base() + "/R/", "0");
    // "gone" is neither a built-in kind nor a saved rule.
    test::addSource(cd, "gone", server.base() + "/G/", "0");
    gatherer->StartUpdate("2009-05-02");
    ASSERT_TRUE(runEnds());
    std::map<std::string, SourceResult> byKey;
    for (const SourceResult& r : watch->finished.back().results)
        byKey[r.key] = r;
    const SourceResult& mine = byKey["mine"];
    EXPECT_EQ(mine.address, server.base() + "/R/2009/5/2.html");
    EXPECT_EQ(mine.found, 4);
    EXPECT_EQ(mine.inserted, 3);
    EXPECT_EQ(mine.refused, 1);
    EXPECT_EQ(mine.undated, 1);
    EXPECT_EQ(byKey["gone"].error, "未知的来源类型");

    auto nd = openNews();
    store::Query q(nd.get());
    q.add("select title, link, pubdate from news order by link");
    q.open();
    std::vector<std::string> stored;
    for (; !q.eof(); q.next())
        stored.push_back(q.fieldAsText("title") + "|" + q.fieldAsText("link").substr(server.base().size()) + "|" +
                         q.fieldAsText("pubdate"));
    // The first item keeps the time that came with its date. The other two are stored under the
    // day alone.
    EXPECT_EQ(stored,
              (std::vector<std::string>{"一|/r/1|2009-05-02 10:00:00", "二|/r/2|2009-05-02", "三|/r/3|2009-05-02"}));
}

// A second run of the day asks each page with what its server said last time: a page
// answered 304 or sent again byte for byte is unchanged (logged so, no error, nothing
// read), and a server that asked to be left alone is not asked until then.
TEST_F(GathererTest, ASecondRunAsksPolitelyAndLogsUnchangedAndDeferredPages) {
    // /E sends an ETag, so the second request must carry If-None-Match. /S sends none, so it is
    // fetched again and found identical. /W answers 503 with Retry-After 3600.
    server.route("/E/2009-05-02.shtml", {.status = 200, .body = admin5Page(0, 2), .etag = "\"v1\""});
    server.route("/S/2009-05-02.shtml", {.status = 200, .body = admin5Page(10, 2)});
    HttpServer busy;
    busy.route("/W/2009-05-02.shtml", {.status = 503, .extraHeaders = "Retry-After: 3600\r\n"});
    test::addSource(cd, "admin5", server.base() + "/E/", "0");
    test::addSource(cd, "admin5", server.base() + "/S/", "0");
    test::addSource(cd, "admin5", busy.base() + "/W/", "0");
    for (int run = 0; run < 2; ++run) {
        gatherer->StartUpdate("2009-5-2");
        ASSERT_TRUE(runEnds()) << "run " << run;
    }
    EXPECT_NE(server.lastRequest("/E/2009-05-02.shtml").find("If-None-Match: \"v1\""), std::string::npos);
    EXPECT_EQ(server.requestCount("/S/2009-05-02.shtml"), 2);
    // The second run does not ask /W at all, because its Retry-After has not yet passed.
    EXPECT_EQ(busy.requestCount("/W/2009-05-02.shtml"), 1) << "asked again inside its Retry-After";
    // Only the first run stores anything: 2 items from each of /E and /S.
    EXPECT_EQ(rows(), 4);
    EXPECT_EQ(watch->finishes().last(), "finished 2009-5-2 0");

    std::map<std::string, SourceResult> secondRun;
    for (const SourceResult& r : gatherer->lastResults())
        secondRun[r.address.substr(r.address.size() - 19, 3)] = r;
    struct Expect {
        const char* page;
        bool unchanged, deferred;
    };
    for (const Expect& e : {Expect{"/E/", true, false}, Expect{"/S/", true, false}, Expect{"/W/", false, true}}) {
        const SourceResult& r = secondRun[e.page];
        EXPECT_EQ(r.unchanged, e.unchanged) << e.page;
        EXPECT_EQ(r.deferred, e.deferred) << e.page;
        EXPECT_EQ(r.error, "") << e.page;
        EXPECT_EQ(r.found, 0) << e.page;
    }
    int loggedUnchanged = 0, loggedDeferred = 0;
    // The log holds both runs' results, but only the second run has unchanged or deferred entries:
    // 2 and 1.
    for (const SourceResult& r : ReadResults(*openNews(), {"admin5", "2009-05-02", "2009-05-02"})) {
        loggedUnchanged += r.unchanged;
        loggedDeferred += r.deferred;
    }
    EXPECT_EQ(loggedUnchanged, 2);
    EXPECT_EQ(loggedDeferred, 1);
}

// A run whose news file is on a full disk says so instead of "更新完毕", keeps what was
// stored before, and the run after space is freed stores the day.
TEST(GathererDiskFull, ARunOnAFullDiskSaysSoAndTheNextOneStoresTheDay) {
    test::TinyDisk disk(4096);
    // The test is skipped where no small disk can be mounted. why() gives the reason.
    if (!disk.mounted())
        GTEST_SKIP() << disk.why();
    test::TempDir dir;
    test::makeNewsFile(disk.file("nd.cfg"));
    test::makeCatalogueFile(dir.file("cd.cfg"));
    store::Database cd(dir.file("cd.cfg"), "cd");
    cd.open();
    HttpServer server;
    for (int i = 0; i < 3; ++i) {
        const std::string path = "/P" + std::to_string(i) + "/";
        server.route(path + "2009-05-02.shtml", {200, admin5Page(i * 1000, 300)});
        test::addSource(cd, "admin5", server.base() + path, "0");
    }
    Gatherer gatherer(disk.file("nd.cfg"), dir.file("cd.cfg"));
    GatherSettings s;
    // A 300-character prefix makes each stored link large, so a filled 4096-byte disk cannot take
    // the rows.
    s.linkPrefixes["admin5"] = "http://a5/" + std::string(300, 'x');
    gatherer.setSettings(s);
    test::RunWatch watch(gatherer);
    const auto runEnds = [&] { return watch.ended(30000); };
    disk.fill();
    gatherer.StartUpdate("2009-5-2");
    ASSERT_TRUE(runEnds());
    for (const SourceResult& r : watch.finished.back().results) {
        // Every source must report both a store failure and a full disk, with kDiskFullText as its
        // error.
        EXPECT_TRUE(r.storeFailed && r.diskFull) << r.address;
        EXPECT_EQ(r.error, kDiskFullText) << r.address;
    }
    disk.freeSpace();
    gatherer.StartUpdate("2009-5-2");
    ASSERT_TRUE(runEnds());
    // After freeing space, the next run stores all 3 × 300 = 900 items, and every source ends
    // without error.
    EXPECT_EQ(watch.finishes().last(), "finished 2009-5-2 900");
    for (const SourceResult& r : watch.finished.back().results)
        EXPECT_EQ(r.error, "") << r.address;
}
