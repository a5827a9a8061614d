/*
 * Tests the page-level steps: NormaliseLines for line endings, PageText for converting only a
 * UTF-8 source and its numeric references, and ExtractPage for choosing a reader by source kind.
 */
#include "extract/page.h"

#include <QDate>
#include <gtest/gtest.h>

#include <string>
#include <utility>

using namespace velmora::extract;

// LF, CR and CR LF each become one CR LF, and a last line without one gains it. Everything from a
// zero byte on is dropped, and empty input stays empty.
TEST(PageText, LinesEndInCrLfAndTheTextEndsAtAZeroByte) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},           {"abc", "abc\r\n"}, {"a\nb\rc\r\nd", "a\r\nb\r\nc\r\nd\r\n"}, {"a\n\n", "a\r\n\r\n"},
        {"a\r\n", "a\r\n"}, {"\n", "\r\n"},     {std::string("ab\0cd", 5), "ab\r\n"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(NormaliseLines(in), out);
}

TEST(PageText, OnlyAUtf8SourceIsConvertedAndItsReferencesDecoded) {
    // The second argument says whether the source is UTF-8. When it is false, the bytes pass
    // through untouched apart from the line ending.
    const std::string page = "\xE4\xB8\xAD&#25991;\n"; // 中 then 文 as a reference
    EXPECT_EQ(PageText(page, true), "\xD6\xD0\xCE\xC4\r\n");
    EXPECT_EQ(PageText(page, false), "\xE4\xB8\xAD&#25991;\r\n");
}

// The entry point picks the reading by the kind: a feed is parsed as XML whatever
// the flag says, a listing is cut by its patterns.
TEST(ExtractPage, EachFormatIsReadItsOwnWay) {
    // A fixed reference day and time, so reading dates does not depend on the clock.
    const DateReference kDay{QDate(2009, 5, 2), QDateTime(QDate(2009, 5, 2), QTime(12, 0))};
    const std::string feed = R"(<?xml version="1.0"?><rss version="2.0"><channel><title>t</title>)"
                             R"(<item><title>T</title><link>http://x/1</link></item></channel></rss>)";
    const Extraction fromFeed = ExtractPage(*FindSourceKind("rss"), feed, false, "", "http://x/feed", kDay);
    EXPECT_EQ(fromFeed.error, "");
    EXPECT_EQ(fromFeed.listed, 1);

    const std::string listing = "<li><a href=\"/a\">\xE4\xB8\xAD</a>2009-5-2</li>";
    // The listing's href is resolved against the site root given as the fourth argument, and its
    // UTF-8 title comes out in the local code page.
    const Extraction fromListing =
        ExtractPage(*FindSourceKind("jz123"), listing, true, "http://jz", "http://jz/list", kDay);
    ASSERT_EQ(fromListing.items.size(), 1u);
    EXPECT_EQ(fromListing.items[0], (NewsItem{"\xD6\xD0", "http://jz/a", "2009-5-2"}));
}
