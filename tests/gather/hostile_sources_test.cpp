// A run over sources that fail in every way a site can, beside ones that work:
// each source ends with its own result, and of what the pages list every good item
// is stored exactly once.
#include "gather/gatherer.h"
#include "gather/run_log.h"
#include "page_server.h"
#include "run_watch.h"
#include "store/database.h"
#include "store/query.h"
#include "support/event_wait.h"
#include "support/news_fixture.h"
#include "support/sample_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace velmora;
using namespace velmora::gather;
using Page = test::PageServer::Page;

namespace {

std::string admin5Items(const std::string& folder, int count, const std::string& date = "2009-05-02") {
    return test::Admin5Page(test::NumberedItems(0, count, "Item ", folder, date));
}

// Builds one chinaz list entry. An HTML comment sits inside the parentheses before the date, so
// the date does not follow the bracket directly.
std::string chinazItem(const std::string& link, const std::string& date, const std::string& title) {
    return "<li><span>(<!--x-->" + date + ")</span><a href=\"" + link + "\" target=_blank>" + title + "</a></li>\n";
}

// One hostile site: the page it serves, the kind and utf8 flag given to addSource, and the
// counters its SourceResult must show. In every row, found equals inserted plus skipped plus
// refused. Undated items are still inserted; in "blank and unreadable dates", 3 are found, all 3
// are inserted, and 2 are undated.
struct HostileSource {
    const char* what;
    const char* kind;
    const char* utf8;
    Page page;
    // The source's result.
    const char* error; ///< a part of the error text; "" for none
    int found;
    int inserted;
    int skipped;
    int refused;
    int undated;
    // The links stored for it, each once.
    std::vector<std::string> stored;
};

// Builds the expected links prefix + i + ".shtml" for i from 0 to count - 1. A count of 0 gives an
// empty list.
std::vector<std::string> numbered(const std::string& prefix, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i)
        out.push_back(prefix + std::to_string(i) + ".shtml");
    return out;
}

// The reserve makes one allocation for the whole result. For example, repeat("&#", 400000) is
// 800,000 bytes.
std::string repeat(const std::string& piece, int times) {
    std::string out;
    out.reserve(piece.size() * static_cast<size_t>(times));
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

} // namespace

TEST(HostileSources, EachFailsAloneAndNoGoodItemIsLostOrStoredTwice) {
    // Each row is served from its own folder "/h<i>/", so its result and links can be told apart.
    // The two 50 MB pages send 1024 × 51,200 = 52,428,800 bytes, far over the 8 MiB limit set
    // below. The rows with unclosed openings and with non-web links expect an error and some
    // stored items at once.
    const HostileSource table[] = {
        {"a good page",
         "admin5",
         "0",
         {.head = admin5Items("good/", 20)},
         "",
         20,
         20,
         0,
         0,
         0,
         numbered("http://a5/good/", 20)},
        {"not found",
         "admin5",
         "0",
         {.status = 404, .head = admin5Items("gone/", 5)},
         "服务器返回 404",
         0,
         0,
         0,
         0,
         0,
         {}},
        {"never answers", "admin5", "0", {.hang = true}, "服务器长时间没有响应", 0, 0, 0, 0, 0, {}},
        {"resets the connection", "admin5", "0", {.reset = true}, "连接中断", 0, 0, 0, 0, 0, {}},
        {"50 MB, size declared",
         "admin5",
         "0",
         {.head = admin5Items("big/", 5), .repeated = std::string(1024, ' '), .times = 50 * 1024},
         "页面超过 8 MiB 的大小限制",
         0,
         0,
         0,
         0,
         0,
         {}},
        {"50 MB, size not declared",
         "admin5",
         "0",
         {.head = admin5Items("big2/", 5),
          .repeated = std::string(1024, ' '),
          .times = 50 * 1024,
          .declareLength = false},
         "页面超过 8 MiB 的大小限制",
         0,
         0,
         0,
         0,
         0,
         {}},
        {"a flood of \"&#\" before the items",
         "chinaz",
         "1",
         {.head = repeat("&#", 400000) + chinazItem("http://c/1", "2009-05-02", "&#20013;") +
                  chinazItem("http://c/2", "2009-05-02", "B")},
         "",
         2,
         2,
         0,
         0,
         0,
         {"http://c/1", "http://c/2"}},
        {"200,000 openings never closed after the items",
         "admin5",
         "0",
         {.head = admin5Items("open/", 10), .repeated = "<span class=\"date\">", .times = 200000},
         "is never closed",
         10,
         10,
         0,
         0,
         0,
         numbered("http://a5/open/", 10)},
        {"\"|\" inside a link and a date",
         "chinaz",
         "0",
         {.head = chinazItem("http://c/a|b", "2009-05-01", "A") + chinazItem("http://c/a", "2009-05-01|x", "B")},
         "",
         2,
         2,
         0,
         0,
         1,
         {"http://c/a", "http://c/a|b"}},
        {"blank and unreadable dates",
         "chinaz",
         "0",
         {.head = chinazItem("http://c/d1", "", "A") + chinazItem("http://c/d2", "yesterday", "B") +
                  chinazItem("http://c/d3", "2009-05-01", "C")},
         "",
         3,
         3,
         0,
         0,
         2,
         {"http://c/d1", "http://c/d2", "http://c/d3"}},
        {"links that are not web links",
         "chinaz",
         "0",
         {.head = chinazItem("file:///etc/passwd", "2009-05-02", "A") +
                  chinazItem("javascript:alert(1)", "2009-05-02", "B") + chinazItem("http://c/l1", "2009-05-02", "C")},
         "is not an http or https address",
         3,
         1,
         0,
         2,
         0,
         {"http://c/l1"}},
        {"the same link twice",
         "admin5",
         "0",
         {.head = admin5Items("twice/", 3) + admin5Items("twice/", 3)},
         "",
         6,
         3,
         3,
         0,
         0,
         numbered("http://a5/twice/", 3)},
        {"an unknown kind",
         "nosuchkind",
         "0",
         {.head = admin5Items("unknown/", 3)},
         "未知的来源类型",
         0,
         0,
         0,
         0,
         0,
         {}},
    };

    test::TempDir dir;
    test::makeNewsFile(dir.file("nd.cfg"));
    test::makeCatalogueFile(dir.file("cd.cfg"));
    test::PageServer server;
    {
        // The braces end cd's life before the gatherer opens the same catalogue file.
        store::Database cd(dir.file("cd.cfg"), "cd");
        cd.open();
        for (size_t i = 0; i < std::size(table); ++i) {
            const std::string folder = "/h" + std::to_string(i) + "/";
            // Every kind's address for the day ends in one of these.
            for (const char* page : {"2009-05-02.shtml", ""})
                server.route(folder + page, table[i].page);
            // The source address is the server base plus the row's folder, which is what the
            // result lookup below cuts back out.
            test::addSource(cd, table[i].kind, server.base() + folder, table[i].utf8);
        }
    }
    Gatherer gatherer(dir.file("nd.cfg"), dir.file("cd.cfg"));
    GatherSettings s;
    s.linkPrefixes["admin5"] = "http://a5/";
    // 8 << 20 is 8,388,608 bytes, the 8 MiB named in the expected error text.
    s.limits = {2, 1, 8 << 20};
    s.concurrency = 4;
    gatherer.setSettings(s);
    // The watch is attached before the run starts, so it cannot miss the run's end.
    test::RunWatch watch(gatherer);
    // This date matches the items' date and the "2009-05-02.shtml" route.
    gatherer.StartUpdate("2009-05-02");
    // The hanging page only closes when the server stops. The run can therefore end within this
    // wait only if the gatherer gives up on that source by itself.
    ASSERT_TRUE(watch.ended(20000));
    EXPECT_EQ(watch.finishes().size(), 1);

    std::map<std::string, SourceResult> results;
    // Keys each result by its folder. For an address of base + "/h3/", the search for '/' starts
    // one past the base, finds the slash after "h3", and the substring is "/h3".
    for (const SourceResult& r : watch.finished.back().results)
        results[r.address.substr(server.base().size(),
                                 r.address.find('/', server.base().size() + 1) - server.base().size())] = r;
    store::Database nd(dir.file("nd.cfg"), "nd");
    nd.open();
    int storedInAll = 0;
    for (size_t i = 0; i < std::size(table); ++i) {
        const HostileSource& c = table[i];
        SCOPED_TRACE(c.what);
        // Each source must report exactly one result, including those whose fetch failed.
        ASSERT_EQ(results.count("/h" + std::to_string(i)), 1u);
        const SourceResult& r = results["/h" + std::to_string(i)];
        // Only part of the error text is given, so a substring match is enough. An empty expected
        // text demands no error at all.
        if (*c.error)
            EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
        else
            EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.found, c.found);
        EXPECT_EQ(r.inserted, c.inserted);
        EXPECT_EQ(r.skipped, c.skipped);
        EXPECT_EQ(r.refused, c.refused);
        EXPECT_EQ(r.undated, c.undated);

        // The subquery keeps only links stored once across the whole table, so a link stored twice
        // drops out here and is reported missing. Rows of the same kind share this list, so it
        // checks presence only.
        store::Query q(&nd);
        q.add("select link from news where source=:p1 and link in (select link from news group by link having "
              "count(*)=1) order by link");
        q.setParam("p1", std::string(c.kind));
        q.open();
        std::vector<std::string> links;
        for (; !q.eof(); q.next())
            links.push_back(q.fieldAsText("link"));
        for (const std::string& link : c.stored)
            EXPECT_NE(std::find(links.begin(), links.end(), link), links.end()) << link << " is missing";
        // Extra links are not caught per row. They are caught by the totals below, which should
        // come to 41 here.
        storedInAll += static_cast<int>(c.stored.size());
    }
    // Given that every expected link was found above, a total equal to the expected count means
    // nothing else was stored. A distinct count equal to it means no link appears twice.
    store::Query all(&nd);
    all.add("select count(*) as n, count(distinct link) as d from news");
    all.open();
    EXPECT_EQ(all.fieldAsInteger("n"), storedInAll) << "something stored that no row expects";
    EXPECT_EQ(all.fieldAsInteger("d"), storedInAll) << "a link stored twice";
    // One logged result per row, 13 in all.
    EXPECT_EQ(ReadResults(nd).size(), std::size(table)) << "every source's result is logged";
}
