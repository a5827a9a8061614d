/*
 * Tests page downloading against local test servers whose routes record each request and count
 * connections. DownloadPage returns only the body, empty on any failure, while Download returns a
 * PageDownload carrying a user-facing error, a technical detail, the status, validators,
 * notModified and retryAfter. The limits set in braces decide when a download gives up: the third
 * field is a size limit in bytes and the fourth a total time in seconds, as the expected errors
 * show. A stop callback is polled so another thread can abort a download. Later tests cover
 * conditional requests, Retry-After parsing, the per-host cap on simultaneous requests and the
 * reuse of open connections.
 */
#include "gather/fetch_worker.h"
#include "gather/page_download.h"
#include "page_server.h"
#include "support/http_server.h"

#include "config/settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace velmora::gather;
using velmora::test::HttpServer;

namespace {

// Short limits so the failing and hanging cases end within seconds.
const DownloadLimits kShort{2, 1};

// Runs a download that is never asked to stop and keeps only the body.
std::string download(const std::string& url, const DownloadLimits& limits = kShort) {
    return DownloadPage(url, limits, [] { return false; });
}

} // namespace

TEST(Download, NamesTheProgramAndTakesTheBodyAsIs) {
    HttpServer server;
    // Carriage return, line feed and bytes outside ASCII check that the body comes back byte for
    // byte, with no recoding or line-ending change.
    const std::string body("a\xD6\xD0\r\nb", 6);
    server.route("/p", {200, body});
    EXPECT_EQ(download(server.base() + "/p"), body);
    const std::string req = server.lastRequest("/p");
    EXPECT_NE(req.find("GET /p HTTP/1.1\r\n"), std::string::npos) << req;
    EXPECT_NE(req.find("Accept: text/html, */*\r\n"), std::string::npos) << req;
    EXPECT_NE(req.find("User-Agent: Velmora/" + std::string(velmora::settings::kVersionNumber) + "\r\n"),
              std::string::npos)
        << req;
    // No validators are passed, so no conditional header may be sent.
    EXPECT_EQ(req.find("If-"), std::string::npos) << "nothing to be conditional on yet: " << req;
}

TEST(Download, FailuresGiveAnEmptyPage) {
    HttpServer server;
    server.route("/missing", {404, "gone"});
    server.route("/moved", {302, "moved", "Location: /p\r\n"});
    server.route("/error", {500, "oops"});
    server.route("/p", {200, "page"});
    const std::pair<std::string, const char*> cases[] = {
        {server.base() + "/missing", "404"},        {server.base() + "/moved", "a redirect is not followed"},
        {server.base() + "/error", "500"},          {"", "empty address"},
        {"not an address", "unusable address"},     {"file:///etc/hostname", "only http and https"},
        {"http://127.0.0.1:1/", "nothing listens"},
    };
    for (const auto& [url, what] : cases)
        EXPECT_EQ(download(url), "") << what;
    // /p is reachable only through the redirect, so zero requests there shows the redirect was not
    // followed.
    EXPECT_EQ(server.requestCount("/p"), 0) << "the redirect was followed";
}

TEST(Download, FailuresAreToldInWordsForTheUserWithTheClientsTextAsDetail) {
    HttpServer server;
    server.route("/missing", {404, "gone"});
    server.route("/hang", {.hang = true});
    server.route("/big", {200, std::string(2000, 'x')});
    server.route("/moved", {301, "", "Location: /feed.xml\r\n"});
    struct Case {
        std::string url;
        const char* error;
        std::string detail; ///< a part of it
    } cases[] = {
        {server.base() + "/missing", "服务器返回 404", "HTTP status 404"},
        {server.base() + "/moved", "", "redirected to " + server.base() + "/feed.xml"},
        {"http://127.0.0.1:1/", "无法连接到服务器", "127.0.0.1"},
        {"file:///etc/hostname", "只能下载 http 或 https 地址", "file"},
        {"", "没有地址", "no address"},
        {server.base() + "/hang", "服务器长时间没有响应", "slow"},
        {server.base() + "/big", "页面超过 1000 bytes 的大小限制", "larger than the limit of 1000 bytes"},
    };
    for (const Case& c : cases) {
        // The third limit, 1000, makes the 2000-byte /big route fail on size.
        const PageDownload d = Download(c.url, {2, 1, 1000}, [] { return false; });
        // The redirect case's message contains the server address, known only at run time, so an
        // empty expected error stands for it.
        EXPECT_EQ(d.error,
                  *c.error ? std::string(c.error) : "服务器返回 301，页面已移到 " + server.base() + "/feed.xml")
            << c.url;
        // Only part of the detail is checked, since the rest comes from the HTTP client.
        EXPECT_NE(d.detail.find(c.detail), std::string::npos) << c.url << ": " << d.detail;
        EXPECT_TRUE(d.body.empty()) << c.url;
    }
}

TEST(Download, AServerThatNeverAnswersFailsAfterTheStallLimit) {
    HttpServer server;
    server.route("/hang", {.hang = true});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(download(server.base() + "/hang", {2, 1}), "");
    // The whole failure must fit well inside 8 seconds with these short limits.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
}

// A byte every 300 ms never trips the stall limit: only the total limit ends it.
TEST(Download, AServerTricklingBytesFailsAtTheTotalTimeLimit) {
    HttpServer server;
    server.route("/drip", {.body = std::string(100, 'x'), .trickleMs = 300});
    const auto start = std::chrono::steady_clock::now();
    // Each byte arrives in time for the stall limit, so only the fourth limit, 2 seconds in total,
    // can end it.
    const PageDownload d = Download(server.base() + "/drip", {2, 1, kDefaultMaxPageBytes, 2}, [] { return false; });
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(d.error, "下载超过 2 秒的时限");
    EXPECT_NE(d.detail, "");
    // At least about 2 seconds must pass, showing the total limit and not something earlier ended
    // it.
    EXPECT_GE(took, std::chrono::milliseconds(1900));
    EXPECT_LT(took, std::chrono::seconds(6));
}

TEST(Download, AStopRequestAbortsAHungDownload) {
    HttpServer server;
    server.route("/hang", {.hang = true});
    std::atomic<bool> stop{false};
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop = true;
    });
    const auto start = std::chrono::steady_clock::now();
    // The long limits cannot end this within 3 seconds, so only the stop flag, set after 200 ms,
    // can.
    EXPECT_EQ(DownloadPage(server.base() + "/hang", {30, 60}, [&] { return stop.load(); }), "");
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST(CatalogueFlag, OnlyTheTextOneMeansUtf8) {
    const std::pair<const char*, bool> cases[] = {
        {"1", true}, {"1 ", false}, {"true", false}, {"0", false}, {"", false}};
    for (const auto& [flag, utf8] : cases)
        EXPECT_EQ(IsUtf8Flag(flag), utf8) << "flag '" << flag << "'";
}

// A page over the limit fails as it arrives: whether it declares its size or not,
// the client stops reading long before the server is done sending.
TEST(Download, APageOverTheSizeLimitFailsWhileItArrives) {
    velmora::test::PageServer server;
    // The limit is 1 MiB; the first two routes each send 50 MiB in 1 KiB pieces.
    const long long limit = 1 << 20;
    server.route("/declared", {.repeated = std::string(1024, 'x'), .times = 50 * 1024});
    server.route("/undeclared", {.repeated = std::string(1024, 'x'), .times = 50 * 1024, .declareLength = false});
    // 1024 pieces of 1024 bytes is exactly the 1 MiB limit.
    server.route("/fits", {.repeated = std::string(1024, 'x'), .times = 1024, .declareLength = false});
    for (const char* path : {"/declared", "/undeclared"}) {
        const PageDownload d = Download(server.base() + path, {2, 2, limit}, [] { return false; });
        EXPECT_EQ(d.error, "页面超过 1 MiB 的大小限制") << path;
        EXPECT_TRUE(d.body.empty());
        // Fewer than 20 MiB sent out of 50 shows the client stopped reading early.
        EXPECT_LT(server.bytesSent(path), 20LL << 20) << path << ": read to the end before failing";
    }
    const PageDownload fits = Download(server.base() + "/fits", {2, 2, limit}, [] { return false; });
    EXPECT_EQ(fits.error, "") << "a page of exactly the limit is taken";
    EXPECT_EQ(fits.body.size(), static_cast<size_t>(limit));
}

// The validators of one answer go out with the next request; a server that finds
// the page unchanged answers 304, which succeeds with no body.
TEST(Download, AnUnchangedPageCostsA304) {
    HttpServer server;
    server.route("/etag", {.body = "page one", .etag = "\"v1\""});
    server.route("/date", {.body = "page two", .lastModified = "Sat, 02 May 2009 08:00:00 GMT"});
    struct Case {
        const char* path;
        const char* sentHeader;
    } cases[] = {{"/etag", "If-None-Match: \"v1\"\r\n"},
                 {"/date", "If-Modified-Since: Sat, 02 May 2009 08:00:00 GMT\r\n"}};
    for (const Case& c : cases) {
        const std::string url = server.base() + c.path;
        const PageDownload first = Download(url, kShort, [] { return false; });
        ASSERT_TRUE(first.ok()) << c.path;
        EXPECT_FALSE(first.notModified);
        EXPECT_FALSE(first.body.empty());
        EXPECT_FALSE(first.validators.empty()) << c.path;

        // Passing the first answer's validators must turn them into the matching conditional
        // header.
        const PageDownload again = Download(
            url, kShort, [] { return false; }, first.validators);
        EXPECT_NE(server.lastRequest(c.path).find(c.sentHeader), std::string::npos) << server.lastRequest(c.path);
        EXPECT_TRUE(again.ok()) << again.error;
        EXPECT_TRUE(again.notModified) << c.path;
        EXPECT_EQ(again.status, 304);
        EXPECT_EQ(again.body, "");
        // A 304 keeps the validators it was asked with.
        EXPECT_EQ(again.validators.etag, first.validators.etag);
    }
    // Validators of another version get the page again.
    const PageDownload changed = Download(server.base() + "/etag", kShort, [] { return false; }, {"\"v0\"", ""});
    EXPECT_FALSE(changed.notModified);
    EXPECT_EQ(changed.body, "page one");
}

TEST(Download, AValidatorCannotAddHeaderLines) {
    HttpServer server;
    server.route("/p", {200, "page"});
    // The carriage return and line feed inside the tag must not start a new header line in the
    // request.
    Download(server.base() + "/p", kShort, [] { return false; }, {"\"a\"\r\nX-Injected: 1", ""});
    EXPECT_EQ(server.lastRequest("/p").find("\r\nX-Injected"), std::string::npos) << server.lastRequest("/p");
}

TEST(Download, ABusyServersRetryAfterIsKept) {
    HttpServer server;
    server.route("/later", {429, "slow down", "Retry-After: 120\r\n"});
    server.route("/down", {503, "down", "Retry-After: Fri, 31 Dec 2100 23:59:59 GMT\r\n"});
    server.route("/broken", {500, "oops", "Retry-After: 120\r\n"});
    // now is taken before the request, so retryAfter minus now should be about 120 seconds, within
    // 5.
    const auto now = PageDownload::Clock::now();
    const PageDownload later = Download(server.base() + "/later", kShort, [] { return false; });
    EXPECT_EQ(later.error, "服务器返回 429");
    ASSERT_TRUE(later.retryAfter);
    EXPECT_NEAR(std::chrono::duration<double>(*later.retryAfter - now).count(), 120, 5);
    const PageDownload down = Download(server.base() + "/down", kShort, [] { return false; });
    // The far date is cut to kLongestRetryAfterHours instead of being discarded.
    ASSERT_TRUE(down.retryAfter) << "a far date is cut, not dropped";
    EXPECT_NEAR(std::chrono::duration<double>(*down.retryAfter - now).count(),
                velmora::settings::kLongestRetryAfterHours * 3600.0, 5);
    EXPECT_FALSE(Download(server.base() + "/broken", kShort, [] { return false; }).retryAfter)
        << "only 429 and 503 ask to wait";
}

TEST(RetryAfter, SecondsOrAnHttpDate) {
    const auto now = PageDownload::Clock::from_time_t(1241251200); // Sat, 02 May 2009 08:00:00 GMT
    // Zero, negative, past or unreadable values give no wait; three date formats are read, and a
    // very large wait is cut to 24 hours.
    const std::pair<const char*, long long> cases[] = {
        // seconds after now; -1 for no wait
        {"120", 120},
        {" 30 ", 30},
        {"0", -1},
        {"Sat, 02 May 2009 08:10:00 GMT", 600},
        {"Saturday, 02-May-09 08:10:00 GMT", 600},
        {"Sat May  2 08:10:00 2009", 600},
        {"Sat, 02 May 2009 07:00:00 GMT", -1},
        {"99999999999999", 24 * 3600},
        {"Mon, 01 Jan 2029 00:00:00 GMT", 24 * 3600},
        {"-5", -1},
        {"soon", -1},
        {"", -1},
    };
    for (const auto& [value, seconds] : cases) {
        const auto at = ReadRetryAfter(value, now);
        if (seconds < 0) {
            EXPECT_FALSE(at) << "'" << value << "'";
            continue;
        }
        ASSERT_TRUE(at) << "'" << value << "'";
        // Compared in whole seconds after now.
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(*at - now).count(), seconds) << value;
    }
}

// However many threads ask one host at once, it sees at most two connections; a
// host that holds its two does not hold back another.
TEST(Download, AtMostTwoRequestsAtOnceGoToOneHost) {
    HttpServer server;
    // The 150 ms delay keeps the six requests overlapping so the host limit is reached.
    server.route("/slow", {.body = "page", .delayMs = 150});
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&] { ok += Download(server.base() + "/slow", kShort, [] { return false; }).ok(); });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(ok, 6);
    // Six requests reach at most kRequestsPerHost at once, and exactly that many, so the cap is
    // both hit and kept.
    EXPECT_EQ(server.mostAtOnce(), velmora::settings::kRequestsPerHost);

    HttpServer hung;
    hung.route("/hang", {.hang = true});
    hung.route("/p", {200, "page"});
    std::atomic<bool> stop{false};
    threads.clear();
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([&] { Download(hung.base() + "/hang", {2, 30}, [&] { return stop.load(); }); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(hung.requestCount("/hang"), 2) << "the third waits for its turn";
    std::string other = hung.base();
    // The same server reached under localhost counts as another host, so its request is not held
    // behind the hung ones.
    other.replace(other.find("127.0.0.1"), 9, "localhost");
    EXPECT_EQ(DownloadPage(other + "/p", kShort, [] { return false; }), "page") << "another host name is not held";
    stop = true;
    for (auto& t : threads)
        t.join();
    // Once stopped, the third download leaves without ever sending its request.
    EXPECT_EQ(hung.requestCount("/hang"), 2) << "a stop ends the wait too";
}

// A reader that asks one server for many pages goes over the connections it left
// open, whichever thread asks, rather than open one per page; a server that closes
// each connection is still asked anew each time.
TEST(Download, PagesOfOneServerGoOverTheConnectionsLeftOpen) {
    HttpServer keeping;
    keeping.keepConnections(true);
    keeping.route("/p", {.body = "page", .etag = "\"v1\""});
    // Downloads with short limits and optional validators, never asked to stop.
    const auto ask = [](const std::string& address, const Validators& validators = {}) {
        return Download(
            address, kShort, [] { return false; }, validators);
    };
    EXPECT_EQ(ask(keeping.base() + "/p").body, "page");
    EXPECT_TRUE(ask(keeping.base() + "/p", {"\"v1\"", ""}).notModified);
    EXPECT_EQ(ask(keeping.base() + "/missing").status, 404);
    std::thread([&] { EXPECT_EQ(ask(keeping.base() + "/p").body, "page"); }).join();
    // Four requests, one of them from another thread and one a 404, still go over the single
    // connection the server keeps open.
    EXPECT_EQ(keeping.connections(), 1) << "one connection for four pages, on two threads";

    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&] { EXPECT_EQ(ask(keeping.base() + "/p").body, "page"); });
    for (auto& t : threads)
        t.join();
    // Six at once may open new connections, but no more than the per-host limit allows.
    EXPECT_LE(keeping.connections(), velmora::settings::kRequestsPerHost)
        << "no more connections than requests it gets at once";

    HttpServer closing;
    closing.route("/p", {.body = "page"});
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ask(closing.base() + "/p").body, "page");
    // A server that closes each connection forces one new connection per page.
    EXPECT_EQ(closing.connections(), 3);
}
