/*
 * Builds the sources for a run at scale. For each of `sources` slots, it either hands a hostile
 * page to the PageServer or serves a well-formed listing of `items` entries from the HttpServer,
 * then writes a source row for it into the catalogue file. One slot in every sources/10, up to
 * ten, is hostile, and its full address is kept in hostileWhat. The remaining slots rotate through
 * three page layouts, each registered under its own source kind.
 */
#include "scale_sources.h"

#include "store/database.h"
#include "support/news_fixture.h"
#include "support/sample_pages.h"

namespace velmora::bench {
namespace {

using Page = test::PageServer::Page;

// Absolute links, each date inside a span that an HTML comment breaks, and a title carrying two
// numeric entities.
std::string chinazPage(const std::string& folder, int count) {
    std::string page = "<html><body><ul>\n";
    for (int i = 0; i < count; ++i)
        page += "<li><span>(<!--x-->2009-05-02)</span><a href=\"http://c.example/" + folder + std::to_string(i) +
                ".htm\" target=_blank>站长资讯 &#20013;&#25991; " + std::to_string(i) + "</a></li>\n";
    return page + "</ul></body></html>\n";
}

// Root-relative links, title bytes given raw rather than as entities, and a date without zero
// padding after the link.
std::string jz123Page(const std::string& folder, int count) {
    std::string page = "<html><body><ul>\n";
    for (int i = 0; i < count; ++i)
        page += "<li><a href=\"/" + folder + std::to_string(i) + ".htm\">\xD5\xBE\xB3\xA4 " + std::to_string(i) +
                "</a>2009-5-2</li>\n";
    return page + "</ul></body></html>\n";
}

struct Hostile {
    const char* what;
    Page page;
};

} // namespace

ScaleSources::ScaleSources(const std::string& catalogueFile, int sources, int items) {
    const std::string openings = "<span class=\"date\">";
    const Hostile hostileKinds[] = {
        {"not found", {.status = 404, .head = "gone"}},
        {"not found", {.status = 404, .head = "gone"}},
        {"never answers", {.hang = true}},
        {"resets", {.reset = true}},
        {"resets", {.reset = true}},
        {"50 MB, size declared", {.repeated = std::string(4096, 'x'), .times = 50 * 256}},
        {"50 MB, size not declared", {.repeated = std::string(4096, 'x'), .times = 50 * 256, .declareLength = false}},
        {"7 MB of \"&#\" (UTF-8)", {.repeated = "&#", .times = 3500000}},
        {"200,000 unclosed openings", {.repeated = openings, .times = 200000}},
        {"200,000 unclosed openings", {.repeated = openings, .times = 200000}},
    };
    const int failing = hostile = static_cast<int>(std::size(hostileKinds));
    {
        store::Database cd(catalogueFile, "cd");
        cd.open();
        cd.exec("begin");
        for (int s = 0; s < sources; ++s) {
            const std::string folder = "s" + std::to_string(s) + "/";
            // With 200 sources the step is 200/10 = 20, so slots 0, 20, ..., 180 take
            // hostileKinds[0..9] in order. The second test keeps a rounded-down step from reaching
            // an eleventh kind: with 205 sources the step is still 20, and slot 200 gives 200/20 =
            // 10, so it stays a normal source.
            if (s % (sources / failing) == 0 && s / (sources / failing) < failing) {
                const Hostile& h = hostileKinds[s / (sources / failing)];
                // The "&#" flood is the only hostile kind registered with "1" as the last field;
                // every other hostile kind gets "0".
                const bool utf8 = std::string(h.what).find("&#") != std::string::npos;
                bad.route("/" + folder + "2009-05-02.shtml", h.page);
                test::addSource(cd, "admin5", bad.base() + "/" + folder, utf8 ? "1" : "0");
                hostileWhat[bad.base() + "/" + folder + "2009-05-02.shtml"] = h.what;
                continue;
            }
            // The slots that are not hostile cycle by s % 3 through the three layouts.
            switch (s % 3) {
            case 0:
                good.route("/" + folder + "2009-05-02.shtml",
                           {200, test::Admin5Page(test::NumberedItems(0, items, "站长资讯 ", folder))});
                test::addSource(cd, "admin5", good.base() + "/" + folder, "1");
                break;
            case 1:
                good.route("/" + folder, {200, chinazPage(folder, items)});
                test::addSource(cd, "chinaz", good.base() + "/" + folder, "1");
                break;
            default:
                good.route("/" + folder, {200, jz123Page(folder, items)});
                test::addSource(cd, "jz123", good.base() + "/" + folder, "0");
                break;
            }
        }
        cd.exec("commit");
    }
}

} // namespace velmora::bench
