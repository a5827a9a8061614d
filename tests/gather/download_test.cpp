#include "gather/fetch_worker.h"
#include "gather/page_download.h"
#include "page_server.h"
#include "support/http_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace velmora::gather;
using velmora::test::HttpServer;

namespace {

const DownloadLimits kShort{2, 1};

std::string download(const std::string& url, const DownloadLimits& limits = kShort) {
    return DownloadPage(url, limits, [] { return false; });
}

} // namespace

TEST(Download, SendsTheRequestOfTheOldClientAndTakesTheBodyAsIs) {
    HttpServer server;
    const std::string body("a\xD6\xD0\r\nb", 6);
    server.route("/p", {200, body});
    EXPECT_EQ(download(server.base() + "/p"), body);
    const std::string req = server.lastRequest("/p");
    EXPECT_NE(req.find("GET /p HTTP/1.1\r\n"), std::string::npos) << req;
    EXPECT_NE(req.find("Accept: text/html, */*\r\n"), std::string::npos) << req;
    EXPECT_NE(req.find("User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"), std::string::npos) << req;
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
    EXPECT_EQ(server.requestCount("/p"), 0) << "the redirect was followed";
}

TEST(Download, AServerThatNeverAnswersFailsAfterTheStallLimit) {
    HttpServer server;
    server.route("/hang", {.hang = true});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(download(server.base() + "/hang", {2, 1}), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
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
    const long long limit = 1 << 20;
    server.route("/declared", {.repeated = std::string(1024, 'x'), .times = 50 * 1024});
    server.route("/undeclared", {.repeated = std::string(1024, 'x'), .times = 50 * 1024, .declareLength = false});
    server.route("/fits", {.repeated = std::string(1024, 'x'), .times = 1024, .declareLength = false});
    for (const char* path : {"/declared", "/undeclared"}) {
        const PageDownload d = Download(server.base() + path, {2, 2, limit}, [] { return false; });
        EXPECT_EQ(d.error, "the page is larger than the limit of 1 MiB") << path;
        EXPECT_TRUE(d.body.empty());
        EXPECT_LT(server.bytesSent(path), 20LL << 20) << path << ": read to the end before failing";
    }
    const PageDownload fits = Download(server.base() + "/fits", {2, 2, limit}, [] { return false; });
    EXPECT_EQ(fits.error, "") << "a page of exactly the limit is taken";
    EXPECT_EQ(fits.body.size(), static_cast<size_t>(limit));
}
