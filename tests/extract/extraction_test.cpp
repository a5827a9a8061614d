/*
 * Tests pattern-based extraction of news items from listing pages. FindSourceKind looks up a kind
 * by a key that is trimmed of surrounding white space but compared case-sensitively. ExtractPage
 * and ExtractItems then apply that kind's item, date, link and title patterns, putting a prefix
 * before each link. Results are compared as title|link|date lines built by NewsItem::ToLine.
 * Further tests cover each kind's listing address for a day, fields carried over from the previous
 * item, agreement between the literal and regular-expression readings, errors for items that never
 * close or patterns that backtrack too long, and a stop callback checked between items.
 */
#include "extract/extraction.h"
#include "extract/page.h"

#include <gtest/gtest.h>

#include <QDate>

using namespace velmora::extract;

namespace {

// The items of a listing page of a source key, links under short test prefixes;
// nothing for a key no kind serves.
std::vector<NewsItem> itemsOf(const std::string& page, const std::string& key) {
    // An unknown key gives no kind, and so an empty list rather than a failure.
    const SourceKind* kind = FindSourceKind(key);
    if (!kind)
        return {};
    const std::string prefix = kind->key == "admin5" ? "http://a5/" : kind->key == "jz123" ? "http://jz" : "";
    // Only the items are compared; any error the extraction reports is dropped here.
    return ExtractPage(*kind, page, false, prefix, "http://s/list",
                       {QDate(2009, 5, 12), QDateTime(QDate(2009, 5, 12), {})})
        .items;
}

// One line per item, so a whole page compares as one vector and a failure prints readable text.
std::vector<std::string> lines(const std::vector<NewsItem>& items) {
    std::vector<std::string> out;
    for (const NewsItem& item : items)
        out.push_back(item.ToLine());
    return out;
}

// One table row: a label printed on failure, the key exactly as passed to the lookup (padding and
// case intact), the page, and the expected lines.
struct ExtractCase {
    const char* what;
    const char* key;
    std::string page;
    std::vector<std::string> items;
};

} // namespace

TEST(Extraction, SchemesOnTheirPages) {
    // In the case of a first item without a link, the link is empty and no prefix is added. The
    // "nodate" span opens no item. The third item has no target="_blank" title, so it reuses
    // "First" from the item before.
    const ExtractCase cases[] = {
        {"admin5 item",
         "admin5",
         R"(<ul><li><span class="date">2009-05-12</span><a href="html/1.shtml" target="_blank">Title A</a></li></ul>)",
         {"Title A|http://a5/html/1.shtml|2009-05-12"}},
        {"chinaz item",
         "chinaz",
         R"(<li><span>(<!--x-->2009-05-12)</span><a href="http://c/1.htm" target=_blank>Title B</a></li>)",
         {"Title B|http://c/1.htm|2009-05-12"}},
        {"jz123 item", "jz123", R"(<li><a href="/a">Title C</a>2009-5-12</li>)", {"Title C|http://jz/a|2009-5-12"}},
        {"padded key uses its scheme",
         " admin5 ",
         R"(<span class="date">2009-05-12</span><a href="x" target="_blank">T</a></li>)",
         {"T|http://a5/x|2009-05-12"}},
        {"a key in other case is unknown",
         "Admin5",
         R"(<span class="date">2009-05-12</span><a href="x" target="_blank">T</a></li>)",
         {}},
        {"an unknown key extracts nothing", "sina", R"(<li><a href="/a">Title C</a>2009-5-12</li>)", {}},
        {"an item over several lines is one item",
         "admin5",
         "<span class=\"date\">2009-05-12</span>\r\n<a href=\"x\"\r\n target=\"_blank\">Two\r\nlines</a>\r\n</li>",
         {"Two\r\nlines|http://a5/x|2009-05-12"}},
        {"a first item without link gets an empty link, no prefix",
         "admin5",
         R"(<span class="date">2009-05-12</span><b>no link</b> target="_blank">First</a></li>)"
         R"(<span class="nodate"></span><a href="y" target="_blank">not an item</a></li>)"
         R"(<span class="date">2009-05-13</span><a href="z">no title</a></li>)",
         {"First||2009-05-12", "First|http://a5/z|2009-05-13"}},
        {"matches never overlap",
         "jz123",
         R"(<li><a href="/1">A</a>2009-5-1</li><li><a href="/2">B</a>2009-5-2</li>)",
         {"A|http://jz/1|2009-5-1", "B|http://jz/2|2009-5-2"}},
        {"empty page", "chinaz", "", {}},
        {"markup and references are kept as found",
         "jz123",
         R"(<li><a href="/a"><b>&#20013;</b></a>2009-5-1</li>)",
         {"<b>&#20013;</b>|http://jz/a|2009-5-1"}},
    };
    // Each row is checked on its own, and its label names the row that failed.
    for (const auto& c : cases)
        EXPECT_EQ(lines(itemsOf(c.page, c.key)), c.items) << c.what;
}

// When a field pattern finds nothing inside an item, the item takes that field from the previous
// item. Two keeps the date 2009-05-12 because it has no closing span. Three keeps link 2 because
// it has no anchor href. Four keeps the title "Three, no link" because it has no target="_blank">
// … </a>.
TEST(Extraction, FieldsCarryOverFromItemToItem) {
    const std::string page = R"(<span class="date">2009-05-12</span><a href="1" target="_blank">One</a></li>)"
                             R"(<span class="date"><a href="2" target="_blank">Two, no date</a></li>)"
                             R"(<span class="date">2009-05-14</span><b target="_blank">Three, no link</a></li>)"
                             R"(<span class="date">2009-05-15</span><a href="4">Four, no title</li>)";
    const std::vector<std::string> expected = {
        "One|http://a5/1|2009-05-12",
        "Two, no date|http://a5/2|2009-05-12",
        "Three, no link|http://a5/2|2009-05-14",
        "Three, no link|http://a5/4|2009-05-15",
    };
    EXPECT_EQ(lines(itemsOf(page, "admin5")), expected);
}

// The key is padded with a space and CRLF to show that lookup trims it. Each kind writes the day
// its own way: admin5 as a path, chinaz as a query value, and jz123 as a query value without
// leading zeros (2009-5-2).
TEST(SourceKinds, EachKindFormsItsListingAddressForADay) {
    const QDate day(2009, 5, 2);
    const std::tuple<const char*, const char*> cases[] = {
        {"admin5", "http://s/news/2009-05-02.shtml"},
        {"chinaz", "http://s/news/?date=2009-05-02"},
        {"jz123", "http://s/news/?postdate=2009-5-2"},
    };
    for (const auto& [key, address] : cases) {
        const SourceKind* kind = FindSourceKind(std::string(" ") + key + "\r\n");
        ASSERT_NE(kind, nullptr) << key;
        EXPECT_EQ(kind->listingAddress("http://s/news/", day), address);
    }
    EXPECT_EQ(FindSourceKind("Admin5"), nullptr) << "keys compare exactly";
    EXPECT_EQ(FindSourceKind(""), nullptr);
}

TEST(SourceKinds, EveryListingKindHasPatternsThatCompileAndADefaultListing) {
    for (const SourceKind& kind : SourceKinds()) {
        if (kind.format == SourceKind::Format::Feed) {
            EXPECT_EQ(kind.listingAddress("http://s/feed.xml", QDate(2009, 5, 2)), "http://s/feed.xml")
                << "a feed's address takes no day";
            continue;
        }
        EXPECT_NO_THROW(ExtractItems("<li>nothing</li>", kind, "")) << kind.key;
        EXPECT_TRUE(kind.defaultListing.starts_with("http://")) << kind.key;
    }
    // The table must also hold a kind keyed "rss".
    ASSERT_NE(FindSourceKind("rss"), nullptr);
}

// Items are compared as whole NewsItems, in title, link, date order, because a joined line would
// blur where a '|' belongs. An empty error means the page was read to its end.
TEST(Extraction, ASeparatorInsideAFieldStaysInThatField) {
    const std::string page =
        R"(<span class="date">2009-05-02|x</span><a href="a|b.shtml" target="_blank">T|U</a></li>)";
    const Extraction out = ExtractItems(page, *FindSourceKind("admin5"), "http://a5/");
    ASSERT_EQ(out.items.size(), 1u);
    EXPECT_EQ(out.items[0], (NewsItem{"T|U", "http://a5/a|b.shtml", "2009-05-02|x"}));
    EXPECT_EQ(out.error, "");
}

// The kinds of the table are read as literal text around one lazy group; the same
// patterns written so the regular expression engine must read them (a non-capturing
// group around the opening) have to give the very same items on every page.
TEST(Extraction, LiteralReadingAgreesWithTheRegularExpressions) {
    // general differs from admin5 only in its four patterns, so any difference in items comes from
    // how the patterns are read.
    const SourceKind& admin5 = *FindSourceKind("admin5");
    SourceKind general = admin5;
    general.itemPattern = R"re((?:<span class="date">)(.*?)</li>)re";
    general.datePattern = R"re((?:<span class="date">)(.*?)</span>)re";
    general.linkPattern = R"re((?:<a href=")(.*?)")re";
    general.titlePattern = R"re((?:target="_blank">)(.*?)</a>)re";
    // The pages cover an empty page, nested openings, empty fields, CRLF inside items, a closing
    // before any opening, an opening that takes nothing before its close, and upper-case markup.
    const char* const pages[] = {
        "",
        R"(<span class="date">2009-05-12</span><a href="1" target="_blank">One</a></li>)",
        R"(<span class="date"><span class="date">2009-05-13</span></li></li><span class="date"></li>)",
        R"(<span class="date"></span><a href=""></a></li>)"
        "\r\n<span class=\"date\">2009-05-14</span>\r\n<a href=\"2\" target=\"_blank\">Two\r\nlines</a>\r\n</li>",
        R"(<a href="x" target="_blank">no opening</a></li><span class="date">2009-05-15</span></li>)",
        R"(<span class="date"></li><span class="date">2009-05-16</span><a href="3" target="_blank">Three</a></li>)",
        R"(<SPAN CLASS="DATE">case differs</li>)",
    };
    for (const char* page : pages) {
        const Extraction literal = ExtractItems(page, admin5, "p/");
        const Extraction engine = ExtractItems(page, general, "p/");
        EXPECT_EQ(literal.items, engine.items) << page;
    }
}

TEST(Extraction, PagesThatCannotBeReadToTheirEndSaySo) {
    const SourceKind& admin5 = *FindSourceKind("admin5");
    const std::string good = R"(<span class="date">2009-05-12</span><a href="1" target="_blank">One</a></li>)";
    // 200000 openings with no closing tag.
    std::string flood;
    for (int i = 0; i < 200000; ++i)
        flood += R"(<span class="date">)";

    // The dangling opening starts right after good, so its byte offset is good.size().
    Extraction out = ExtractItems(good + "<span class=\"date\">cut short", admin5, "");
    EXPECT_EQ(out.items.size(), 1u) << "the items before the break are kept";
    EXPECT_EQ(out.error, "an item opened at byte " + std::to_string(good.size()) + " is never closed");

    // The flood never closes, so only the first item survives and the same kind of error is
    // reported.
    out = ExtractItems(good + flood, admin5, "");
    EXPECT_EQ(out.items.size(), 1u);
    EXPECT_NE(out.error.find("never closed"), std::string::npos);

    // A pattern the engine must backtrack through gives up at its limit, and says so.
    SourceKind nested = admin5;
    // (?:a|aa)* over 5000 a's with no c has a huge number of ways to split the a's, so the engine
    // hits its limit. good has no <i>, so nothing matches before the failure either.
    nested.itemPattern = R"re(<i>((?:a|aa)*)c</i>)re";
    out = ExtractItems(good + "<i>" + std::string(5000, 'a') + "</i>", nested, "");
    EXPECT_TRUE(out.items.empty());
    EXPECT_NE(out.error.find("too complex"), std::string::npos) << out.error;
}

TEST(Extraction, AStopIsSeenBetweenItems) {
    std::string page;
    for (int i = 0; i < 100; ++i)
        page += R"(<span class="date">2009-05-12</span><a href="1" target="_blank">One</a></li>)";
    int asked = 0;
    // The callback returns true on its eleventh call, and exactly ten of the hundred items
    // survive.
    const Extraction out = ExtractItems(page, *FindSourceKind("admin5"), "", [&] { return ++asked > 10; });
    EXPECT_TRUE(out.stopped);
    EXPECT_EQ(out.items.size(), 10u);
}
