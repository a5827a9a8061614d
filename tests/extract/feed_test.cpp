/*
 * Tests ParseFeed, which reads RSS 2.0, RSS 1.0 and Atom documents into an Extraction. It takes
 * only each entry's own title, link and date, and stores markup in titles as plain text. Links are
 * resolved against the feed's address and any xml:base. Dates written in many zone notations are
 * converted to local time. Only entries of the reference day are kept, while every entry counts in
 * listed. The rss() and atom() wrappers build the documents, at() writes the times, and lines()
 * gives the compared title|link|date lines. Malformed and non-feed input yields an error and no
 * items.
 */
#include "extract/codepage.h"
#include "extract/feed.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace velmora::extract;

namespace {

constexpr const char* kFeedUrl = "http://s.cn/news/feed.xml";

// The run reads 2 May 2009 at noon, local time.
DateReference onTheDay() { return {QDate(2009, 5, 2), QDateTime(QDate(2009, 5, 2), QTime(12, 0))}; }

// Items as the user will see them: fields back in UTF-8.
std::vector<std::string> lines(const Extraction& e) {
    // Each item becomes title|link|date, with the date used as stored.
    std::vector<std::string> out;
    for (const NewsItem& i : e.items)
        out.push_back(i.text(i.title) + "|" + i.text(i.link) + "|" + i.date);
    return out;
}

// A time of 2 May 2009 in local time, written in a zone offsetMinutes east of UTC as
// feeds do.
std::string at(int hour, int minute, const char* format, int offsetMinutes = 8 * 60) {
    // Local noon is shifted into a fixed-offset zone, so the text shows that zone's clock. If
    // local time were UTC, noon with the default 480 minutes would be written as 20:00 +0800.
    // ParseFeed must bring it back to 12:00 local.
    const QDateTime local(QDate(2009, 5, 2), QTime(hour, minute));
    return local.toTimeZone(QTimeZone(offsetMinutes * 60)).toString(format).toStdString();
}

std::string rss(const std::string& items, const std::string& channelAttributes = "") {
    // Declares the media, atom and dc namespaces, so items can mix in those vocabularies.
    // channelAttributes goes inside the channel start tag.
    return R"(<?xml version="1.0" encoding="UTF-8"?><rss version="2.0" xmlns:media="http://search.yahoo.com/mrss/")"
           R"( xmlns:atom="http://www.w3.org/2005/Atom" xmlns:dc="http://purl.org/dc/elements/1.1/"><channel)" +
           channelAttributes + "><title>站长新闻</title>" + items + "</channel></rss>";
}

std::string atom(const std::string& entries, const std::string& feedAttributes = "") {
    // Everything is in the Atom namespace. feedAttributes lets a test put xml:base on the feed
    // element.
    return R"(<?xml version="1.0"?><feed xmlns="http://www.w3.org/2005/Atom")" + feedAttributes +
           "><title>Atom</title>" + entries + "</feed>";
}

// kNoon is an RSS-style pubDate and kNoonIso an ISO updated element. Both stand for local noon,
// and both are expected back in the stored form kNoonLocal.
const std::string kNoon = "<pubDate>" + at(12, 0, "ddd, dd MMM yyyy HH:mm:ss +0800") + "</pubDate>";
const std::string kNoonIso = "<updated>" + at(12, 0, "yyyy-MM-ddTHH:mm:ss+08:00") + "</updated>";
constexpr const char* kNoonLocal = "2009-05-02 12:00:00";

struct FeedCase {
    const char* what;
    std::string document;
    std::vector<std::string> items;
};

// Requires no error and exactly the expected lines. The reference defaults to a reading on the
// same day.
void check(const FeedCase& c, const DateReference& reference = onTheDay()) {
    const Extraction e = ParseFeed(c.document, kFeedUrl, reference);
    EXPECT_EQ(e.error, "") << c.what;
    EXPECT_EQ(lines(e), c.items) << c.what;
}

} // namespace

// Fields of other vocabularies, and of elements nested in an entry, are not the
// entry's own title or link.
TEST(Feed, OnlyTheEntrysOwnDirectFieldsAreRead) {
    // Prefixed elements such as media:title and atom:link, and the title inside source, must be
    // passed over. Only the unprefixed direct children count.
    const FeedCase cases[] = {
        {"rss: media, source and atom fields around the item's own",
         rss("<item><media:title>媒体标题</media:title><title>真标题</title>"
             "<atom:link href=\"http://x/atom\"/><link>http://x/1</link>"
             "<source url=\"http://other/\"><title>来源</title></source>" +
             kNoon + "<media:title>又一个</media:title></item>"),
         {std::string("真标题|http://x/1|") + kNoonLocal}},
        {"rss: an atom link alone is no link",
         rss("<item><title>只有 atom 链接</title><atom:link href=\"http://x/atom\"/>" + kNoon + "</item>"),
         {std::string("只有 atom 链接||") + kNoonLocal}},
        {"atom: the source's title and link belong to the source",
         atom("<entry><source><title>来源</title><link href=\"http://other/\"/></source><title>条目</title>"
              "<link href=\"http://x/a\"/>" +
              kNoonIso + "</entry>"),
         {std::string("条目|http://x/a|") + kNoonLocal}},
        {"atom: an entry of another namespace is no entry",
         atom("<x:entry xmlns:x=\"urn:other\"><x:title>别的</x:title></x:entry>"
              "<entry><title>本来的</title><link href=\"http://x/b\"/>" +
              kNoonIso + "</entry>"),
         {std::string("本来的|http://x/b|") + kNoonLocal}},
    };
    for (const FeedCase& c : cases)
        check(c);
}

TEST(Feed, MarkupInTitlesIsStoredAsText) {
    // CDATA markup is stripped, <br/> becomes a space, and &amp; is decoded. For type html the XML
    // text is decoded, the tags dropped, and entities decoded once more, so &amp;amp;lt; ends as
    // &lt;.
    const FeedCase cases[] = {
        {"cdata holding markup",
         rss("<item><title><![CDATA[搜索引擎 <b>更新</b> &amp; 算法<br/>第二行]]></title><link>http://x/1</link>" +
             kNoon + "</item>"),
         {std::string("搜索引擎 更新 & 算法 第二行|http://x/1|") + kNoonLocal}},
        {"plain text keeps what the xml says",
         rss("<item><title>AT&amp;T &lt;3 &#20013;&#25991;</title><link>http://x/2</link>" + kNoon + "</item>"),
         {std::string("AT&T <3 中文|http://x/2|") + kNoonLocal}},
        {"type html: tags removed, entities decoded once",
         atom("<entry><title type=\"html\">&lt;em&gt;网站&lt;/em&gt;运营 &amp;amp; A &amp;amp;lt; B</title>"
              "<link href=\"http://x/a\"/>" +
              kNoonIso + "</entry>"),
         {std::string("网站运营 & A &lt; B|http://x/a|") + kNoonLocal}},
        {"type xhtml",
         atom("<entry><title type=\"xhtml\"><div xmlns=\"http://www.w3.org/1999/xhtml\"><b>粗</b> 体</div></title>"
              "<link href=\"http://x/b\"/>" +
              kNoonIso + "</entry>"),
         {std::string("粗 体|http://x/b|") + kNoonLocal}},
    };
    for (const FeedCase& c : cases)
        check(c);
}

TEST(Feed, LinksAreResolvedAndKeepEveryCharacter) {
    // White space around a link is trimmed. Nested xml:base values resolve outer-first, then the
    // entry's "sub/". Non-ASCII characters become UTF-8 percent escapes. Other schemes pass
    // through unchanged.
    const FeedCase cases[] = {
        {"relative to the feed's address",
         rss("<item><title>a</title><link>../a/1.html</link>" + kNoon +
             "</item>"
             "<item><title>b</title><link> /b?x=1 </link>" +
             kNoon + "</item>"),
         {std::string("a|http://s.cn/a/1.html|") + kNoonLocal, std::string("b|http://s.cn/b?x=1|") + kNoonLocal}},
        {"relative to xml:base, nested bases resolved in turn",
         atom("<entry xml:base=\"sub/\"><title>c</title><link href=\"c.html\"/>" + kNoonIso + "</entry>",
              " xml:base=\"http://base.cn/dir/\""),
         {std::string("c|http://base.cn/dir/sub/c.html|") + kNoonLocal}},
        {"characters outside code page 936 are percent-encoded, not lost",
         rss("<item><title>e</title><link>http://x.cn/文章/😀?q=ü</link>" + kNoon + "</item>"),
         {std::string("e|http://x.cn/%E6%96%87%E7%AB%A0/%F0%9F%98%80?q=%C3%BC|") + kNoonLocal}},
        {"a link of another scheme is passed as found, for the store to refuse",
         rss("<item><title>f</title><link>javascript:alert(1)</link>" + kNoon + "</item>"),
         {std::string("f|javascript:alert(1)|") + kNoonLocal}},
    };
    for (const FeedCase& c : cases)
        check(c);
}

TEST(Feed, TimeZonesAsChineseSitesWriteThem) {
    auto item = [](const std::string& date) {
        return "<item><title>t</title><link>http://x/1</link><pubDate>" + date + "</pubDate></item>";
    };
    // Each time is local 08:30 written on the named zone's clock: CST and GMT+8 at the default
    // +480, GMT at 0, EST at −300 and GMT-0530 at −330. Each must come back as 08:30 local. An
    // unknown zone or the out-of-range GMT+25 leaves the date empty. "3小时前" counts back three
    // hours from the reference's noon to 09:00.
    const std::pair<std::string, const char*> cases[] = {
        {at(8, 30, "ddd, dd MMM yyyy HH:mm:ss 'CST'"), "2009-05-02 08:30:00"},
        {at(8, 30, "ddd, dd MMM yyyy HH:mm:ss 'GMT+8'"), "2009-05-02 08:30:00"},
        {at(8, 30, "dd MMM yyyy HH:mm 'UTC+08:00'"), "2009-05-02 08:30:00"},
        {at(8, 30, "ddd, dd MMM yyyy HH:mm:ss 'GMT'", 0), "2009-05-02 08:30:00"},
        {at(8, 30, "ddd, dd MMM yyyy HH:mm:ss 'EST'", -300), "2009-05-02 08:30:00"},
        {at(8, 30, "ddd, dd MMM yyyy HH:mm:ss 'GMT-0530'", -330), "2009-05-02 08:30:00"},
        {"Sat, 02 May 2009 08:30:00", "2009-05-02 08:30:00"}, // no zone: local time
        {"Sat, 02 May 2009 08:30:00 XYZ", ""},                // a zone nobody can tell: undated
        {"Sat, 02 May 2009 08:30:00 GMT+25", ""},
        {"2009年5月2日 10:05", "2009-05-02 10:05:00"}, // neither form: the date reader's
        {"3小时前", "2009-05-02 09:00:00"},
        {"2009-05-02 07:00", "2009-05-02 07:00:00"},
    };
    // Undated items are kept too, because the reading happens on the reference day.
    for (const auto& [date, stored] : cases) {
        const Extraction e = ParseFeed(rss(item(date)), kFeedUrl, onTheDay());
        ASSERT_EQ(e.items.size(), 1u) << date;
        EXPECT_EQ(e.items[0].date, stored) << date;
    }
}

// An entry without a readable date is kept for the store to file under the day and
// count, but only when the feed is read on that day: on another day nothing says
// it belongs there.
TEST(Feed, UndatedEntriesAreKeptOnTheDayTheFeedIsRead) {
    const std::string document =
        rss("<item><title>无日期</title><link>http://x/u</link></item>"
            "<item><title>坏日期</title><link>http://x/v</link><pubDate>someday</pubDate></item>"
            "<item><title>前一天</title><link>http://x/w</link><pubDate>Fri, 01 May 2009 10:00:00</pubDate></item>");
    // Two undated items are kept with empty dates, and the 1 May item is dropped. listed still
    // counts all three.
    const Extraction today = ParseFeed(document, kFeedUrl, onTheDay());
    EXPECT_EQ(lines(today), (std::vector<std::string>{"无日期|http://x/u|", "坏日期|http://x/v|"}));
    EXPECT_EQ(today.listed, 3);

    // The reference day stays 2 May but the reading happens on 9 May, so undated items have
    // nothing tying them to that day.
    const Extraction later = ParseFeed(document, kFeedUrl, {QDate(2009, 5, 2), QDateTime(QDate(2009, 5, 9), {})});
    EXPECT_TRUE(later.items.empty());
    EXPECT_EQ(later.listed, 3);
}

TEST(Feed, EntriesOfOtherDaysAreListedButNotKept) {
    // Entry b has published 5 May 01:00 UTC and updated 2 May 09:00. Published decides, so b
    // belongs to another day and is dropped but still listed.
    const std::string document = atom("<entry><title>a</title><link href=\"http://x/a\"/>" + kNoonIso +
                                      "</entry><entry><title>b</title><link href=\"http://x/b\"/>"
                                      "<published>2009-05-05T01:00:00Z</published><updated>" +
                                      at(9, 0, "yyyy-MM-ddTHH:mm:ss+08:00") + "</updated></entry>");
    const Extraction e = ParseFeed(document, kFeedUrl, onTheDay());
    EXPECT_EQ(lines(e), std::vector<std::string>{std::string("a|http://x/a|") + kNoonLocal})
        << "published wins over updated";
    EXPECT_EQ(e.listed, 2);
}

TEST(Feed, RssOneWithDublinCoreDates) {
    // RSS 1.0 puts items beside the channel rather than inside it, and dates them with dc:date.
    const std::string document =
        R"(<?xml version="1.0"?><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#")"
        R"( xmlns="http://purl.org/rss/1.0/" xmlns:dc="http://purl.org/dc/elements/1.1/">)"
        R"(<channel><title>c</title></channel><item><title>一</title><link>http://x/r</link><dc:date>)" +
        at(12, 0, "yyyy-MM-ddTHH:mm:ss+08:00") + "</dc:date></item></rdf:RDF>";
    check({"rss 1.0", document, {std::string("一|http://x/r|") + kNoonLocal}});
}

TEST(Feed, AFeedDeclaredInGbkReadsCorrectly) {
    // Only the XML declaration names GBK, and the title must come back as UTF-8 text.
    std::string feed = "<?xml version=\"1.0\" encoding=\"GBK\"?><rss><channel><item><title>";
    feed += "\xd6\xd0\xce\xc4\xb1\xea\xcc\xe2"; // 中文标题 in GBK
    feed += "</title><link>http://x/g</link>" + kNoon + "</item></channel></rss>";
    check({"gbk", feed, {std::string("中文标题|http://x/g|") + kNoonLocal}});
}

// A hostile title: two megabytes of ampersands, none of them a reference, is read in
// one pass (it took minutes when each looked for its semicolon to the end).
TEST(Feed, AHugeTitleOfAmpersandsIsReadWhole) {
    // 2 << 20 is two mebibytes of '&'.
    const std::string title(2 << 20, '&');
    const Extraction e =
        ParseFeed(rss("<item><title><![CDATA[" + title + "]]></title><link>http://x/1</link>" + kNoon + "</item>"),
                  kFeedUrl, onTheDay());
    ASSERT_EQ(e.items.size(), 1u);
    // None of the ampersands forms a reference, so every one is kept, and the raw title equals the
    // input.
    EXPECT_EQ(e.items[0].title, title);
}

TEST(Feed, MalformedAndNonFeedDocumentsAreErrors) {
    // A truncated document is a format error. An HTML page, even one with a doctype, and an empty
    // document are "not a feed". Messages are matched as substrings.
    const std::pair<const char*, const char*> cases[] = {
        {"<rss><channel><item><title>cut", "订阅源的 XML 格式有误"},
        {"<html><body><p>a page, not a feed</p></body></html>", "这不是 RSS 或 Atom 订阅源"},
        {"<!DOCTYPE html><html><head><meta charset=utf-8><title>x</title></head></html>", "这不是 RSS 或 Atom 订阅源"},
        {"", "这不是 RSS 或 Atom 订阅源"},
    };
    for (const auto& [document, error] : cases) {
        const Extraction e = ParseFeed(document, kFeedUrl, onTheDay());
        EXPECT_NE(e.error.find(error), std::string::npos) << document << " gave '" << e.error << "'";
        EXPECT_TRUE(e.items.empty()) << document;
    }
}
