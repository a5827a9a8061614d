#include "gather/fetch_source.h"
#include "gather/rule_catalogue.h"
#include "support/http_server.h"
#include "support/sample_pages.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::gather;
using velmora::test::HttpServer;

namespace {

// Two items in GBK, one of them with a link no run may store.
const std::string kRulePage = "<html><head><meta charset=gb2312></head><body><div class=t>"
                              "<p><a href='/r/1'>\xD2\xBB</a><i>2009-05-02</i></p>"
                              "<p><a href='javascript:;'>x</a><i>2009-05-02</i></p></div>";

} // namespace

// Every caller gets the same record of a fetch: what was asked, what the server
// said, what the page listed, and how far it got.
TEST(FetchSource, RecordsEachOutcomeOfACatalogueRow) {
    HttpServer server;
    server.route("/A/2009-05-02.shtml", {200, test::Admin5Page(test::NumberedItems(0, 3))});
    server.route("/R/2009/5/2.html", {200, kRulePage, "Content-Type: text/html\r\n"});
    server.route("/notafeed", {200, "<html><body>a page, not a feed</body></html>"});
    const std::vector<extract::ListingRule> rules{{"mine", "{yyyy}/{m}/{d}.html", "//div[@class='t']/p", "a", "a/@href",
                                                   "i", "", extract::PageEncoding::Automatic}};
    struct Case {
        const char* key;
        const char* url;
        FetchOutcome outcome;
        const char* address; ///< as fetched, after the server's base
        long status;
        int found;
        size_t items;
        const char* error;
        bool ruleReading;
        bool keepsState = false; ///< the page's state is kept for the next run's polite request
    };
    const Case cases[] = {
        {" admin5 ", "/A/", FetchOutcome::Read, "/A/2009-05-02.shtml", 200, 3, 3, "", false, true},
        {"admin5", "/gone/", FetchOutcome::DownloadFailed, "/gone/2009-05-02.shtml", 404, 0, 0, "服务器返回 404",
         false},
        {"mine", "/R/", FetchOutcome::Read, "/R/2009/5/2.html", 200, 2, 2, "", true, true},
        // Read again whole next time: a failure is not passed over as an unchanged page.
        {"rss", "/notafeed", FetchOutcome::Read, "/notafeed", 200, 0, 0, "这不是 RSS 或 Atom 订阅源", false, false},
        {"nosuchkind", "/O", FetchOutcome::NotFetched, "/O", 0, 0, 0, kUnknownSourceKind, false},
    };
    GatherSettings settings;
    settings.limits = {2, 2};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const FetchedPage page = FetchSource(
            c.key, server.base() + c.url, "0", QDate(2009, 5, 2), settings, [] { return false; }, rules);
        EXPECT_EQ(page.outcome, c.outcome);
        EXPECT_EQ(page.result.key, std::string(c.key) == " admin5 " ? "admin5" : c.key) << "kept trimmed";
        EXPECT_EQ(page.result.address, server.base() + c.address);
        EXPECT_EQ(page.result.day, "2009-05-02");
        EXPECT_EQ(page.result.httpStatus, c.status);
        EXPECT_EQ(page.result.found, c.found);
        EXPECT_EQ(page.items.size(), c.items);
        EXPECT_EQ(page.result.error, c.error);
        EXPECT_EQ(page.readState.has_value(), c.keepsState);
        EXPECT_EQ(page.ruleReading.has_value(), c.ruleReading);
        EXPECT_EQ(page.result.inserted, 0) << "a fetch stores nothing";
        EXPECT_LE(page.result.started, page.result.ended);
    }
    EXPECT_EQ(server.requestCount("/O"), 0) << "a source nothing reads is not fetched";
}

// A rule's source gives the run its items as UTF-8 text (a rule's page may hold any
// character), and the rule's own reading (refusals said) to whoever shows it.
TEST(FetchSource, ARulesSourceGivesItemsAndTheRulesReading) {
    HttpServer server;
    server.route("/R/2009/5/2.html", {200, kRulePage, "Content-Type: text/html\r\n"});
    const extract::ListingRule rule{"mine", "{yyyy}/{m}/{d}.html",           "//div[@class='t']/p", "a", "a/@href", "i",
                                    "",     extract::PageEncoding::Automatic};
    const FetchedPage page = FetchSource({nullptr, &rule}, "mine", server.base() + "/R/2009/5/2.html", false,
                                         QDate(2009, 5, 2), {}, [] { return false; });
    ASSERT_EQ(page.items.size(), 2u);
    EXPECT_EQ(page.items[0].title, "一");
    EXPECT_TRUE(page.items[0].unicode);
    EXPECT_EQ(page.items[0].link, server.base() + "/r/1");
    ASSERT_TRUE(page.ruleReading);
    ASSERT_EQ(page.ruleReading->items.size(), 2u);
    EXPECT_EQ(page.ruleReading->items[0].title, "一");
    EXPECT_TRUE(page.ruleReading->items[0].refusal.empty());
    EXPECT_FALSE(page.ruleReading->items[1].refusal.empty());
}
