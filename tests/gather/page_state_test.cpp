// Polite requests: a page is asked for with what its server said last time, an
// unchanged page costs nothing more, and a server that asked to be left alone is.
#include "gather/fetch_source.h"
#include "gather/page_state.h"
#include "store/database.h"
#include "store/query.h"
#include "support/http_server.h"
#include "support/news_fixture.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::gather;
using namespace std::chrono_literals;
using velmora::test::HttpServer;

namespace {

// Download limits handed to every DownloadPolitely call in this file, so the cases differ only in
// what the server and the kept states say.
const DownloadLimits kShort{2, 2};
// A stop check that never asks a download to stop, so each call runs to its end.
const auto noStop = [] { return false; };

} // namespace

// Each test gets an open news database in db from the OpenNewsFile fixture; the states below are
// saved to it and read back from it.
class PageStateTest : public ::testing::Test, protected test::OpenNewsFile {};

TEST_F(PageStateTest, StatesAreKeptPerSourceAndAddress) {
    // With nothing saved yet, Read still succeeds and find returns null rather than an empty
    // state.
    EXPECT_EQ(PageStates::Read(db).find("admin5", "http://a/1"), nullptr) << "an older file has none";
    // Cast to milliseconds so the saved wait and the one read back can be compared exactly with
    // EXPECT_EQ.
    const auto later = std::chrono::time_point_cast<std::chrono::milliseconds>(PageState::Clock::now() + 1h);
    // A full state: the day read, an etag and Last-Modified pair, the content hash, and an empty
    // last field.
    SavePageState(db, "admin5", "http://a/1", {"2009-05-02", {"\"e1\"", "Sat, 02 May 2009 08:00:00 GMT"}, "h1", {}});
    // The feed gets a state without validators and then a wait on top of it; jz123 gets only a
    // wait, with no state saved before it.
    SavePageState(db, "feed", "http://f/", {"2009-05-02", {"", ""}, "h2", {}});
    SaveRetryAfter(db, "feed", "http://f/", "2009-05-02", later);
    SaveRetryAfter(db, "jz123", "http://j/", "2009-05-02", later);

    // One Read loads every saved state; every check below goes through this snapshot, not the
    // database.
    const PageStates states = PageStates::Read(db);
    const PageState* a5 = states.find("admin5", "http://a/1");
    ASSERT_NE(a5, nullptr);
    EXPECT_EQ(a5->day, "2009-05-02");
    EXPECT_EQ(a5->validators.etag, "\"e1\"");
    EXPECT_EQ(a5->validators.lastModified, "Sat, 02 May 2009 08:00:00 GMT");
    EXPECT_EQ(a5->contentHash, "h1");
    // States are keyed by source and the whole address, so another address of the same source
    // finds nothing.
    EXPECT_EQ(states.find("admin5", "http://a/2"), nullptr);
    const PageState* feed = states.find("feed", "http://f/");
    ASSERT_NE(feed, nullptr);
    EXPECT_EQ(feed->contentHash, "h2") << "a wait keeps what else is known";
    EXPECT_EQ(feed->retryAfter, later);
    // retryAfter is looked up by server, not by page: an address never saved still waits because
    // jz123 saved a wait on the same scheme and host.
    EXPECT_EQ(states.retryAfter("http://j/2009-05-03"), later) << "any page of that server waits";
    // Scheme and host compare without case, and the default port 80 counts as no port, so this
    // names the same server as the saved one.
    EXPECT_EQ(states.retryAfter("HTTP://J:80/"), later);
    EXPECT_EQ(states.retryAfter("http://a/1"), PageState::Clock::time_point{});
    EXPECT_EQ(states.retryAfter("https://j/"), PageState::Clock::time_point{}) << "another scheme is another server";

    // Saving a full state for a later day replaces the page's entry, and its wait goes with the
    // old entry.
    SavePageState(db, "feed", "http://f/", {"2009-05-03", {"", ""}, "h3", {}});
    EXPECT_EQ(PageStates::Read(db).retryAfter("http://f/"), PageState::Clock::time_point{})
        << "a page read whole ends the wait";
}

// Most kinds' listing addresses name their day: the states of old days go.
TEST_F(PageStateTest, StatesOfPagesNotReadForAWeekGo) {
    // The cut-off is measured from the days saved here, not from the real clock: the entry twelve
    // days before the last day saved goes, while the one four days before stays.
    SavePageState(db, "admin5", "http://a/2009-04-20", {"2009-04-20", {}, "old", {}});
    SavePageState(db, "admin5", "http://a/2009-04-28", {"2009-04-28", {}, "recent", {}});
    // This entry's day is outside the week too, but its wait is an hour in the future, so it is
    // kept.
    SaveRetryAfter(db, "admin5", "http://a/2009-04-21", "2009-04-21", PageState::Clock::now() + 1h);
    SavePageState(db, "admin5", "http://a/2009-05-02", {"2009-05-02", {}, "now", {}});
    const PageStates states = PageStates::Read(db);
    EXPECT_EQ(states.find("admin5", "http://a/2009-04-20"), nullptr);
    EXPECT_NE(states.find("admin5", "http://a/2009-04-28"), nullptr);
    EXPECT_NE(states.find("admin5", "http://a/2009-04-21"), nullptr) << "a wait not yet over stays";
}

// ContentHash works on bytes: one trailing space changes it, an embedded NUL is hashed instead of
// ending the string, and the result is always 64 characters long.
TEST(ContentHash, SameBytesSameHash) {
    EXPECT_EQ(ContentHash("page"), ContentHash(std::string("page")));
    EXPECT_NE(ContentHash("page"), ContentHash("page "));
    EXPECT_EQ(ContentHash(std::string("a\0b", 3)).size(), 64u);
    EXPECT_NE(ContentHash(std::string("a\0b", 3)), ContentHash(std::string("a\0c", 3)));
    // A fixed expected value pins the digest, so hashes already kept in a database keep matching
    // the hash of the same page.
    EXPECT_EQ(ContentHash("page"), "3660315a9af3df255d8f19ab077e4797822b41488a0e2a04bc6af71213c23274")
        << "the SHA-256 the kept states of earlier versions hold";
}

// A second reading of the same day's page: what each kind of server gives, and what
// comes of it.
TEST(PoliteDownload, AnUnchangedPageIsToldWithoutReadingItAgain) {
    // Four routes: one answers with an etag, one with a Last-Modified date, and two with neither;
    // /changing gets a new body before its second reading.
    HttpServer server;
    server.route("/etag", {.body = "listing", .etag = "\"v1\""});
    server.route("/date", {.body = "listing", .lastModified = "Sat, 02 May 2009 08:00:00 GMT"});
    server.route("/plain", {.body = "listing"});
    server.route("/changing", {.body = "listing"});
    // Each case reads a page once on the same day, puts its state, then reads it again: a server
    // with a validator answers 304, a plain one sends the page whose hash still matches, and a new
    // day or a different reading makes even the same bytes count as changed.
    struct Case {
        const char* path;
        const char* secondBody; ///< the page at the second reading; null for the same
        const char* secondDay;
        bool unchanged;
        int status;
        /// How the page is read the first and the second time (its rule edited between).
        const char* firstReading = "";
        const char* secondReading = "";
    } cases[] = {
        {"/etag", nullptr, "2009-05-02", true, 304},
        {"/date", nullptr, "2009-05-02", true, 304},
        {"/plain", nullptr, "2009-05-02", true, 200},
        {"/changing", "listing, one more item", "2009-05-02", false, 200},
        {"/etag", nullptr, "2009-05-03", false, 200},
        {"/etag", nullptr, "2009-05-02", true, 304, "r1", "r1"},
        {"/etag", nullptr, "2009-05-02", false, 200, "r1", "r2"},
        {"/plain", nullptr, "2009-05-02", false, 200, "r1", "r2"},
        {"/plain", nullptr, "2009-05-02", false, 200, "", "u"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.secondDay + " " + c.firstReading + "/" + c.secondReading);
        const std::string address = server.base() + c.path;
        // A fresh PageStates for each case, so one case's saved state never answers for another's.
        PageStates states;
        const PoliteDownload first =
            DownloadPolitely("src", address, "2009-05-02", &states, kShort, noStop, c.firstReading);
        ASSERT_TRUE(first.download.ok());
        EXPECT_FALSE(first.unchanged);
        EXPECT_EQ(first.download.body, "listing");
        ASSERT_TRUE(first.readState);
        // The first reading's state is put by hand, as a caller would, before the second reading
        // consults it.
        states.put("src", address, *first.readState);
        // Only /changing has a second body; the route is replaced so the second reading sees the
        // longer page.
        if (c.secondBody)
            server.route(c.path, {.body = c.secondBody});

        const PoliteDownload second =
            DownloadPolitely("src", address, c.secondDay, &states, kShort, noStop, c.secondReading);
        EXPECT_TRUE(second.download.ok()) << second.download.error;
        EXPECT_EQ(second.unchanged, c.unchanged);
        // Status tells the two kinds of unchanged apart: 304 when a validator matched, 200 when
        // the whole page came and only its hash matched.
        EXPECT_EQ(second.download.status, c.status);
        // An unchanged page is reported with an empty body, whether the server sent 304 or the
        // full page.
        EXPECT_EQ(second.download.body.empty(), c.unchanged);
        EXPECT_EQ(second.readState.has_value(), !c.unchanged) << "an unchanged page's state stays as it was";
    }
}

// A page is read anew when the way it is read changed: any field of its rule, or
// its encoding; a built-in kind read as code page 936 names no reading, as before.
TEST(ReadingPrint, ChangesWithTheRuleAndTheEncoding) {
    // A rule-driven reader; its print must follow every field of the rule, so any edit below has
    // to change it.
    extract::ListingRule rule{.name = "forum", .itemPath = "//li", .titlePath = "a", .linkPath = "a/@href"};
    const std::vector<extract::ListingRule> rules{rule};
    const SourceReader ruled = FindReader("forum", rules);
    const std::string print = ReadingPrint(ruled, false);
    EXPECT_FALSE(print.empty());
    // The print is deterministic: the same reader and flag always give the same text.
    EXPECT_EQ(ReadingPrint(ruled, false), print);
    // The second argument alone changes the print, with the rule unchanged.
    EXPECT_NE(ReadingPrint(ruled, true), print);
    extract::ListingRule edited = rule;
    edited.itemPath = "//ul/li";
    const std::vector<extract::ListingRule> editedRules{edited};
    EXPECT_NE(ReadingPrint(FindReader("forum", editedRules), false), print);
    edited = rule;
    // Only the page encoding is changed here, and that still gives a different print.
    edited.encoding = extract::PageEncoding::Gbk;
    const std::vector<extract::ListingRule> recoded{edited};
    EXPECT_NE(ReadingPrint(FindReader("forum", recoded), false), print);

    const SourceReader builtIn = FindReader("admin5", {});
    // A built-in kind with the flag off prints an empty string, which is also the default reading
    // of DownloadPolitely, so such states still match; with the flag on it prints "u".
    EXPECT_EQ(ReadingPrint(builtIn, false), "");
    EXPECT_EQ(ReadingPrint(builtIn, true), "u");
}

TEST(PoliteDownload, AServerThatAskedToWaitIsLeftUntilThen) {
    HttpServer server;
    server.route("/p", {200, "listing"});
    const std::string address = server.base() + "/p";
    PageStates states;
    PageState waiting;
    waiting.retryAfter = PageState::Clock::now() + 10min;
    // The wait is saved on another page of the same server; that alone must defer this page.
    states.put("src", server.base() + "/other-day", waiting);
    const PoliteDownload deferred = DownloadPolitely("src", address, "2009-05-02", &states, kShort, noStop);
    EXPECT_TRUE(deferred.deferred);
    EXPECT_EQ(deferred.deferredUntil, waiting.retryAfter);
    // A deferred download makes no request at all, which the server's counter shows.
    EXPECT_EQ(server.requestCount("/p"), 0) << "any page of that server waits";
    EXPECT_TRUE(DownloadPolitely("other", address, "2009-05-02", &states, kShort, noStop).deferred)
        << "a source of another kind on the same server waits too";
    HttpServer elsewhere;
    elsewhere.route("/p", {200, "listing"});
    // Another HttpServer listens on another port, so it is another server and this download goes
    // ahead.
    EXPECT_TRUE(DownloadPolitely("src", elsewhere.base() + "/p", "2009-05-02", &states, kShort, noStop).download.ok())
        << "a source of the same kind on another server is asked";

    // A wait already past no longer defers, and the page is read whole.
    waiting.retryAfter = PageState::Clock::now() - 1s;
    states.put("src", server.base() + "/other-day", waiting);
    const PoliteDownload over = DownloadPolitely("src", address, "2009-05-02", &states, kShort, noStop);
    EXPECT_FALSE(over.deferred);
    EXPECT_EQ(over.download.body, "listing");
}

// The wait of a server is the latest its pages were given, and goes as they are
// put again with shorter ones; a server is its scheme, host and port.
TEST(PageStates, AServersWaitIsTheLatestOfItsPages) {
    const auto now = PageState::Clock::now();
    const auto withWait = [](PageState::Clock::time_point until) {
        PageState state;
        state.retryAfter = until;
        return state;
    };
    PageStates states;
    // SITE.test:80 is the same server as site.test, so a and b share one wait; port 8080 makes c a
    // server of its own.
    states.put("a", "http://site.test/a", withWait(now + 10min));
    states.put("b", "http://SITE.test:80/b", withWait(now + 20min));
    states.put("c", "http://site.test:8080/c", withWait(now + 30min));
    // The server's wait is the latest of its pages': 20 minutes (b) beats 10 (a).
    EXPECT_EQ(states.retryAfter("http://site.test/x"), now + 20min);
    EXPECT_EQ(states.retryAfter("https://site.test/x"), PageState::Clock::time_point{});
    EXPECT_EQ(states.retryAfter("http://site.test:8080/x"), now + 30min);

    // Putting a again replaces its 10-minute wait with 15; b's 20 is still the latest.
    states.put("a", "http://site.test/a", withWait(now + 15min));
    EXPECT_EQ(states.retryAfter("http://site.test/x"), now + 20min) << "a shorter wait of another page";
    // An empty time point clears b's wait, so a's 15 minutes becomes the latest left.
    states.put("b", "http://SITE.test:80/b", withWait({}));
    EXPECT_EQ(states.retryAfter("http://site.test/x"), now + 15min) << "the latest left";
    states.put("a", "http://site.test/a", withWait({}));
    EXPECT_EQ(states.retryAfter("http://site.test/x"), PageState::Clock::time_point{});
    // Clearing site.test's waits leaves port 8080's 30 minutes untouched.
    EXPECT_EQ(states.retryAfter("http://site.test:8080/x"), now + 30min);
}
