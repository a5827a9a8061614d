#include "store/database.h"
#include "store/query.h"
#include "support/event_wait.h"
#include "gather/gatherer.h"
#include "support/http_server.h"
#include "support/news_fixture.h"
#include "support/sample_pages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>

using namespace velmora;
using namespace velmora::gather;
using velmora::test::HttpServer;

namespace {

std::string admin5Page(int first, int count, const char* date = "2009-05-02") {
    return test::Admin5Page(test::NumberedItems(first, count, "Item ", "n/", date));
}

} // namespace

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
        QObject::connect(gatherer.get(), &Gatherer::statusText, [this](const QString& t) { statuses << t; });
        QObject::connect(gatherer.get(), &Gatherer::refreshRequested, [this] { ++refreshes; });
    }
    void TearDown() override {
        gatherer->StopAll();
        TgetRss::waitForAll(5000);
    }
    bool runEnds() {
        return test::waitFor([&] { return gatherer->StartedCount == gatherer->FinishedCount; }) &&
               test::waitFor([] { return TgetRss::waitForAll(0); });
    }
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
    QStringList statuses;
    int refreshes = 0;
};

TEST_F(GathererTest, TaskLinesAndMessagesForBothDateForms) {
    test::addSource(cd, "admin5", server.base() + "/A/", "0");
    test::addSource(cd, "chinaz", server.base() + "/C", "1");
    test::addSource(cd, " jz123 ", server.base() + "/J", "0");
    test::addSource(cd, "other", server.base() + "/O", "0");
    for (const char* day : {"2009-5-2", "2009-05-02"}) {
        statuses.clear();
        const int startedBefore = gatherer->StartedCount;
        gatherer->StartUpdate(day);
        const QString b = QString::fromStdString(server.base());
        EXPECT_EQ(gatherer->Tasks, (QStringList{"admin5|" + b + "/A/2009-05-02.shtml|0", "chinaz|" + b + "/C?date=2009-05-02|1",
                                                " jz123 |" + b + "/J?postdate=2009-5-2|0", "other|" + b + "/O|0"}));
        EXPECT_EQ(gatherer->TaskCount, 4);
        EXPECT_EQ(gatherer->StartedCount, startedBefore + 4);
        ASSERT_FALSE(statuses.isEmpty());
        EXPECT_EQ(statuses.first(), "正在更新【2009-05-02】资讯...");
        ASSERT_TRUE(runEnds());
        EXPECT_EQ(statuses.last(), QStringLiteral("【%1】资讯更新完毕,共更新：0条").arg(day));
        EXPECT_EQ(refreshes, 0);
    }
}

// The last worker to end stored nothing, the others stored 7 items between them:
// the last one still asks for the refresh and reports all 7.
TEST_F(GathererTest, TheLastWorkerCompletesTheRunWithTheRunsCount) {
    server.route("/A/2009-05-02.shtml", {200, admin5Page(0, 4)});
    server.route("/B/2009-05-02.shtml", {200, admin5Page(4, 3)});
    server.route("/J", {.status = 200, .body = "<html>no items</html>", .delayMs = 400});
    test::addSource(cd, "admin5", server.base() + "/A/", "0");
    test::addSource(cd, "admin5", server.base() + "/B/", "0");
    test::addSource(cd, "jz123", server.base() + "/J", "0");
    gatherer->StartUpdate("2009-5-2");
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(statuses.last(), "【2009-5-2】资讯更新完毕,共更新：7条");
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(rows(), 7);

    statuses.clear();
    gatherer->StartUpdate("2009-05-02");
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(statuses.last(), "【2009-05-02】资讯更新完毕,共更新：0条") << "a second run stores nothing";
    EXPECT_EQ(refreshes, 1);
}

TEST_F(GathererTest, EachSourceReportsWhatItDidAndTheRunKeepsTheResults) {
    server.route("/A/2009-05-02.shtml", {.status = 200, .body = admin5Page(0, 3) + admin5Page(0, 1), .delayMs = 300});
    test::addSource(cd, "admin5", server.base() + "/A/", "0");
    test::addSource(cd, "admin5", server.base() + "/missing/", "0");
    test::addSource(cd, "nosuchkind", server.base() + "/O", "0");
    QStringList finished;
    QObject::connect(gatherer.get(), &Gatherer::runFinished, [&] { finished << statuses.last(); });

    gatherer->StartUpdate("2009-05-02");
    EXPECT_TRUE(gatherer->isRunning("2009-5-2"));
    EXPECT_FALSE(gatherer->isRunning("2009-5-3"));
    ASSERT_TRUE(runEnds());
    EXPECT_FALSE(gatherer->isRunning("2009-5-2"));
    EXPECT_EQ(finished, QStringList{"【2009-05-02】资讯更新完毕,共更新：3条"});

    std::map<std::string, SourceResult> byAddress;
    for (const SourceResult& r : gatherer->lastResults())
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
    EXPECT_EQ(missing.error, "HTTP status 404");
    EXPECT_EQ(missing.found, 0);
    EXPECT_FALSE(byAddress["/O"].error.empty()) << "an unknown kind says so";
    EXPECT_EQ(statuses.count("更新出错..."), 0) << "a failed download is not a storing error";
}

TEST_F(GathererTest, DuplicateLinksAndTheSamePageTwiceAreStoredOnce) {
    server.route("/A/2009-05-02.shtml", {200, admin5Page(0, 50) + admin5Page(0, 50)});
    test::addSource(cd, "admin5", server.base() + "/A/", "0");
    test::addSource(cd, "admin5", server.base() + "/A/", "0");
    gatherer->StartUpdate("2009-5-2");
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(gatherer->newCount(), 50);
    EXPECT_EQ(rows(), 50);
}

TEST_F(GathererTest, OverlappingRunsCompleteOnceWithTheNewerRunsCount) {
    server.route("/slow/2009-05-01.shtml", {.status = 200, .body = admin5Page(0, 5, "2009-05-01"), .delayMs = 600});
    server.route("/slow/2009-05-02.shtml", {200, admin5Page(100, 2)});
    test::addSource(cd, "admin5", server.base() + "/slow/", "0");
    gatherer->StartUpdate("2009-5-1");
    gatherer->StartUpdate("2009-5-2");
    ASSERT_TRUE(runEnds());
    const QStringList done = statuses.filter("资讯更新完毕");
    ASSERT_EQ(done.size(), 1) << statuses.join("\n").toStdString();
    EXPECT_EQ(done.first(), "【2009-5-1】资讯更新完毕,共更新：7条") << "the slow worker of the first run ends last";
    EXPECT_EQ(gatherer->StartedCount, 2);
    EXPECT_EQ(gatherer->TaskCount, 1);
}

TEST_F(GathererTest, ARefusedItemReportsAnErrorButTheRestIsStored) {
    server.route("/A/2009-05-02.shtml",
                 {200, admin5Page(0, 1) + admin5Page(1, 1, "someday") + admin5Page(2, 1)});
    test::addSource(cd, "admin5", server.base() + "/A/", "0");
    gatherer->StartUpdate("2009-5-2");
    ASSERT_TRUE(runEnds());
    EXPECT_TRUE(statuses.contains("更新出错..."));
    EXPECT_EQ(statuses.last(), "【2009-5-2】资讯更新完毕,共更新：2条");
    EXPECT_EQ(rows(), 2);
}

TEST_F(GathererTest, CatalogueFailuresAndBadDates) {
    EXPECT_THROW(gatherer->StartUpdate("2009-13-1"), std::runtime_error);
    EXPECT_TRUE(statuses.isEmpty()) << "a date that is no day changes nothing";

    gatherer->StartUpdate("2009-5-2");
    EXPECT_EQ(statuses, (QStringList{"正在更新【2009-05-02】资讯...", "【2009-5-2】资讯更新完毕,共更新：0条"}))
        << "an empty catalogue completes at once";

    statuses.clear();
    cd.close();
    std::filesystem::remove(dir.file("cd.cfg"));
    EXPECT_THROW(gatherer->StartUpdate("2009-5-2"), store::StoreError);
    EXPECT_EQ(statuses, (QStringList{"正在更新【2009-05-02】资讯...", "更新出错..."}));
    EXPECT_EQ(gatherer->StartedCount, gatherer->FinishedCount);
}

TEST_F(GathererTest, ANullCatalogueFieldFailsTheRun) {
    store::Query q(&cd);
    q.add("insert into url(pr_name,pr_url,utf8) values('admin5',null,'0')");
    q.execute();
    EXPECT_THROW(gatherer->StartUpdate("2009-5-2"), store::StoreError);
    EXPECT_EQ(statuses.last(), "更新出错...");
}

TEST_F(GathererTest, MoreSourcesThanTwelveAreAllGathered) {
    for (int i = 0; i < 15; ++i) {
        const std::string path = "/s" + std::to_string(i) + "/";
        server.route(path + "2009-05-02.shtml", {200, admin5Page(i * 10, 10)});
        test::addSource(cd, "admin5", server.base() + path, "0");
    }
    gatherer->StartUpdate("2009-5-2");
    EXPECT_EQ(gatherer->Workers.size(), 15u);
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(statuses.last(), "【2009-5-2】资讯更新完毕,共更新：150条");
}

TEST_F(GathererTest, AStopEndsHungWorkersQuicklyAndSilently) {
    server.route("/hang/2009-05-02.shtml", {.hang = true});
    test::addSource(cd, "admin5", server.base() + "/hang/", "0");
    test::addSource(cd, "admin5", server.base() + "/hang/", "0");
    GatherSettings s;
    s.limits = {30, 60};
    gatherer->setSettings(s);
    gatherer->StartUpdate("2009-5-2");
    QThread::msleep(200);
    const auto start = std::chrono::steady_clock::now();
    gatherer->StopAll();
    EXPECT_TRUE(TgetRss::waitForAll(2000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    QCoreApplication::processEvents();
    EXPECT_EQ(statuses, QStringList{"正在更新【2009-05-02】资讯..."}) << "a stopped worker reports nothing";
    EXPECT_EQ(gatherer->FinishedCount, 0);
}

TEST(DayText, ReadsDaysWithAndWithoutLeadingZeros) {
    int y, m, d;
    EXPECT_TRUE(ParseDayText("2009-5-2", y, m, d));
    EXPECT_EQ(m, 5);
    EXPECT_TRUE(ParseDayText("2009-05-02", y, m, d));
    EXPECT_EQ(d, 2);
    EXPECT_FALSE(ParseDayText("2009-2-30", y, m, d));
    EXPECT_FALSE(ParseDayText("2009/5/2", y, m, d));
    EXPECT_FALSE(ParseDayText("", y, m, d));
}
