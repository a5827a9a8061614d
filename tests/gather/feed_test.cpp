/*
 * Runs a whole Gatherer update over two "rss" catalogue rows, one a real feed and one a plain HTML
 * page. It checks that only the feed's entries dated on the run's day are stored, with their times
 * in local form. It also checks that the other page reports that it is not a feed.
 */
#include "gather/gatherer.h"
#include "run_watch.h"
#include "store/database.h"
#include "store/query.h"
#include "support/event_wait.h"
#include "support/http_server.h"
#include "support/news_fixture.h"

#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <map>

using namespace velmora;
using namespace velmora::gather;

namespace {

// A time of 2 May 2009 in local time, written with an offset as feeds do.
std::string at(int hour, int minute) {
    // The time is built in local time and then written at +0800. Reading it back into local time
    // therefore gives 08:30 whatever the test machine's zone is.
    const QDateTime local(QDate(2009, 5, 2), QTime(hour, minute));
    return local.toTimeZone(QTimeZone(8 * 3600)).toString("ddd, dd MMM yyyy HH:mm:ss +0800").toStdString();
}

// Four entries: today at 08:30, the day before, one with no date, and today at 23:05 with spaces
// around its link. Only the first and last fall on the run's day.
const std::string kRss = R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel><title>站长新闻</title>
<item><title>今天</title><link>http://x/1</link><pubDate>)" +
                         at(8, 30) + R"(</pubDate></item>
<item><title>昨天的旧闻</title><link>http://x/0</link><pubDate>Fri, 01 May 2009 10:00:00 GMT</pubDate></item>
<item><title>没有日期</title><link>http://x/2</link></item>
<item><title>今晚</title><link> http://x/3 </link><pubDate>)" +
                         at(23, 5) + R"(</pubDate></item>
</channel></rss>)";

} // namespace

// A feed in a run: its items are stored like any page's, the others of the day not.
TEST(Feed, ARunStoresTheDaysEntriesWithTheirTimes) {
    test::TempDir dir;
    test::HttpServer server;
    test::makeNewsFile(dir.file("nd.cfg"));
    test::makeCatalogueFile(dir.file("cd.cfg"));
    {
        store::Database cd(dir.file("cd.cfg"), "cd");
        cd.open();
        // Both rows use kind "rss". The second points at a page that is not a feed, to exercise
        // the error path inside the same run.
        test::addSource(cd, "rss", server.base() + "/feed.xml", "1");
        test::addSource(cd, "rss", server.base() + "/page.html", "1");
    }
    server.route("/feed.xml", {200, kRss, "Content-Type: application/rss+xml\r\n"});
    server.route("/page.html", {200, "<html><body>no feed</body></html>"});
    Gatherer gatherer(dir.file("nd.cfg"), dir.file("cd.cfg"));
    test::RunWatch watch(gatherer);
    gatherer.StartUpdate("2009-5-2");
    ASSERT_TRUE(watch.ended());
    // Two of the feed's four entries are stored: the 08:30 and 23:05 ones. Yesterday's entry and
    // the undated one are left out.
    EXPECT_EQ(watch.finished.back().inserted, 2);
    store::Database nd(dir.file("nd.cfg"), "nd");
    nd.open();
    store::Query q(&nd);
    q.add("select title, link, pubdate, source from news order by link");
    q.open();
    ASSERT_EQ(q.recordCount(), 2);
    EXPECT_EQ(q.fieldAsText("link"), "http://x/1");
    // The stored time is the local 08:30 from at(), not the +0800 text written into the feed.
    EXPECT_EQ(q.fieldAsText("pubdate"), "2009-05-02 08:30:00");
    EXPECT_EQ(q.fieldAsText("source"), "rss");
    std::map<std::string, SourceResult> byAddress;
    for (const SourceResult& r : watch.finished.back().results)
        byAddress[r.address.substr(server.base().size())] = r;
    // found counts every entry the feed lists, including the two that were not stored.
    EXPECT_EQ(byAddress["/feed.xml"].found, 4);
    EXPECT_EQ(byAddress["/feed.xml"].inserted, 2);
    EXPECT_NE(byAddress["/page.html"].error.find("这不是 RSS 或 Atom 订阅源"), std::string::npos);
}
