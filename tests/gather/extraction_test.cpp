/*
 * Tests how a source kind's patterns pull items out of a listing page, and how each kind builds
 * its listing address for a day. ExtractPage picks the kind by its trimmed, case-exact key. It
 * returns one "title|link|date" string per match, in page order, and joins each link to the prefix
 * configured for that key. FindSourceKind does the same key lookup. Its listingAddress appends the
 * day to a base address in that kind's own form.
 */
#include "gather/extraction.h"
#include "gather/fetch_worker.h"

#include <gtest/gtest.h>

#include <QDate>

using namespace velmora::gather;

namespace {

GatherSettings testSettings() {
    GatherSettings s;
    s.linkPrefixes["admin5"] = "http://a5/";
    s.linkPrefixes["jz123"] = "http://jz";
    return s;
}

// One extraction case: a label for failure output, the key as a caller would pass it, the page
// text, and the expected items in page order.
struct ExtractCase {
    const char* what;
    const char* key;
    std::string page;
    std::vector<std::string> items;
};

} // namespace

TEST(Extraction, SchemesOnTheirPages) {
    // In the "first item without link" case, the nodate span keeps the second anchor from starting
    // an item. The third item has no title match, so it reuses "First" from the item before it.
    // The first item's link is empty and gets no prefix, while "z" does.
    const ExtractCase cases[] = {
        {"admin5 item", "admin5",
         R"(<ul><li><span class="date">2009-05-12</span><a href="html/1.shtml" target="_blank">Title A</a></li></ul>)",
         {"Title A|http://a5/html/1.shtml|2009-05-12"}},
        {"chinaz item", "chinaz",
         R"(<li><span>(<!--x-->2009-05-12)</span><a href="http://c/1.htm" target=_blank>Title B</a></li>)",
         {"Title B|http://c/1.htm|2009-05-12"}},
        {"jz123 item", "jz123", R"(<li><a href="/a">Title C</a>2009-5-12</li>)", {"Title C|http://jz/a|2009-5-12"}},
        {"padded key uses its scheme", " admin5 ",
         R"(<span class="date">2009-05-12</span><a href="x" target="_blank">T</a></li>)", {"T|http://a5/x|2009-05-12"}},
        {"a key in other case is unknown", "Admin5",
         R"(<span class="date">2009-05-12</span><a href="x" target="_blank">T</a></li>)", {}},
        {"an unknown key extracts nothing", "sina", R"(<li><a href="/a">Title C</a>2009-5-12</li>)", {}},
        {"an item over several lines is one item", "admin5",
         "<span class=\"date\">2009-05-12</span>\r\n<a href=\"x\"\r\n target=\"_blank\">Two\r\nlines</a>\r\n</li>",
         {"Two\r\nlines|http://a5/x|2009-05-12"}},
        {"a first item without link gets an empty link, no prefix", "admin5",
         R"(<span class="date">2009-05-12</span><b>no link</b> target="_blank">First</a></li>)"
         R"(<span class="nodate"></span><a href="y" target="_blank">not an item</a></li>)"
         R"(<span class="date">2009-05-13</span><a href="z">no title</a></li>)",
         {"First||2009-05-12", "First|http://a5/z|2009-05-13"}},
        {"matches never overlap", "jz123",
         R"(<li><a href="/1">A</a>2009-5-1</li><li><a href="/2">B</a>2009-5-2</li>)",
         {"A|http://jz/1|2009-5-1", "B|http://jz/2|2009-5-2"}},
        {"empty page", "chinaz", "", {}},
        {"markup and references are kept as found", "jz123", R"(<li><a href="/a"><b>&#20013;</b></a>2009-5-1</li>)",
         {"<b>&#20013;</b>|http://jz/a|2009-5-1"}},
    };
    // Each case builds fresh settings, so no case depends on what another case extracted.
    for (const auto& c : cases)
        EXPECT_EQ(ExtractPage(c.page, c.key, testSettings()), c.items) << c.what;
}

TEST(Extraction, FieldsCarryOverFromItemToItem) {
    const std::string page = R"(<span class="date">2009-05-12</span><a href="1" target="_blank">One</a></li>)"
                             R"(<span class="date"><a href="2" target="_blank">Two, no date</a></li>)"
                             R"(<span class="date">2009-05-14</span><b target="_blank">Three, no link</a></li>)"
                             R"(<span class="date">2009-05-15</span><a href="4">Four, no title</li>)";
    // A field missing from an item takes its value from the item before. Item two has no date and
    // keeps 2009-05-12. Item three has no href and keeps link 2. Item four has no title and keeps
    // "Three, no link".
    const std::vector<std::string> expected = {
        "One|http://a5/1|2009-05-12",
        "Two, no date|http://a5/2|2009-05-12",
        "Three, no link|http://a5/2|2009-05-14",
        "Three, no link|http://a5/4|2009-05-15",
    };
    EXPECT_EQ(ExtractPage(page, "admin5", testSettings()), expected);
}

// admin5 appends the zero-padded day plus ".shtml", chinaz appends "?date=" with the padded day,
// and jz123 appends "?postdate=" with month and day unpadded.
TEST(SourceKinds, EachKindFormsItsListingAddressForADay) {
    const QDate day(2009, 5, 2);
    const std::tuple<const char*, const char*> cases[] = {
        {"admin5", "http://s/news/2009-05-02.shtml"},
        {"chinaz", "http://s/news/?date=2009-05-02"},
        {"jz123", "http://s/news/?postdate=2009-5-2"},
    };
    for (const auto& [key, address] : cases) {
        // The key is wrapped in a space and CRLF to show that lookup trims surrounding whitespace.
        const SourceKind* kind = FindSourceKind(std::string(" ") + key + "\r\n");
        ASSERT_NE(kind, nullptr) << key;
        EXPECT_EQ(kind->listingAddress("http://s/news/", day), address);
    }
    EXPECT_EQ(FindSourceKind("Admin5"), nullptr) << "keys compare exactly";
    EXPECT_EQ(FindSourceKind(""), nullptr);
}

// Running each kind's patterns over a page that matches nothing, with an empty prefix, would throw
// if any pattern failed to compile.
TEST(SourceKinds, EveryKindHasPatternsThatCompileAndADefaultListing) {
    for (const SourceKind& kind : SourceKinds()) {
        EXPECT_NO_THROW(ExtractItems("<li>nothing</li>", kind, "")) << kind.key;
        EXPECT_TRUE(kind.defaultListing.starts_with("http://")) << kind.key;
    }
}
