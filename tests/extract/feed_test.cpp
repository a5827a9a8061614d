#include "extract/codepage.h"
#include "extract/feed.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace velmora::extract;

namespace {

// Items as the user will see them: fields back in UTF-8.
std::vector<std::string> lines(const Extraction& e) {
    std::vector<std::string> out;
    for (const NewsItem& i : e.items)
        out.push_back(Cp936ToUtf8(i.title) + "|" + Cp936ToUtf8(i.link) + "|" + i.date);
    return out;
}

// A time of 2 May 2009 in local time, written with an offset as feeds do.
std::string at(int hour, int minute, const char* format) {
    const QDateTime local(QDate(2009, 5, 2), QTime(hour, minute));
    return local.toTimeZone(QTimeZone(8 * 3600)).toString(format).toStdString();
}

const std::string kRss = R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel><title>站长新闻</title>
<item><title><![CDATA[搜索引擎 <b>更新</b> & 算法]]></title><link>http://x/1</link>
  <pubDate>)" + at(8, 30, "ddd, dd MMM yyyy HH:mm:ss +0800") +
                         R"(</pubDate></item>
<item><title>昨天的 &amp; 旧闻</title><link>http://x/0</link><pubDate>Fri, 01 May 2009 10:00:00 GMT</pubDate></item>
<item><title>没有日期</title><link>http://x/2</link></item>
<item><title>&#20013;&#25991; entity</title><link> http://x/3 </link>
  <pubDate>)" + at(23, 5, "dd MMM yyyy HH:mm +0800") +
                         R"(</pubDate></item>
</channel></rss>)";

const std::string kAtom = R"(<?xml version="1.0"?>
<feed xmlns="http://www.w3.org/2005/Atom"><title>Atom</title>
<entry><title type="html">网站运营</title><link rel="self" href="http://x/self"/>
  <link href="http://x/a1"/><updated>)" +
                          at(9, 15, "yyyy-MM-ddTHH:mm:ss+08:00") + R"(</updated></entry>
<entry><title>Other day</title><link href="http://x/a0"/><published>2009-05-05T01:00:00Z</published></entry>
</feed>)";

} // namespace

TEST(Feed, EntriesOfTheDayInLocalTime) {
    const QDate day(2009, 5, 2);
    const Extraction rss = ParseFeed(kRss, day);
    EXPECT_EQ(rss.error, "");
    EXPECT_EQ(rss.listed, 4) << "every entry counts as listed";
    EXPECT_EQ(lines(rss), (std::vector<std::string>{"搜索引擎 <b>更新</b> & 算法|http://x/1|2009-05-02 08:30:00",
                                                    "中文 entity|http://x/3|2009-05-02 23:05:00"}));

    const Extraction atom = ParseFeed(kAtom, day);
    EXPECT_EQ(atom.error, "");
    EXPECT_EQ(lines(atom), (std::vector<std::string>{"网站运营|http://x/a1|2009-05-02 09:15:00"}));
}

TEST(Feed, AFeedDeclaredInGbkReadsCorrectly) {
    std::string feed = "<?xml version=\"1.0\" encoding=\"GBK\"?><rss><channel><item><title>";
    feed += "\xd6\xd0\xce\xc4\xb1\xea\xcc\xe2"; // 中文标题 in GBK
    feed += "</title><link>http://x/g</link><pubDate>" + at(12, 0, "ddd, dd MMM yyyy HH:mm:ss +0800") +
            "</pubDate></item></channel></rss>";
    EXPECT_EQ(lines(ParseFeed(feed, QDate(2009, 5, 2))),
              std::vector<std::string>{"中文标题|http://x/g|2009-05-02 12:00:00"});
}

TEST(Feed, MalformedAndNonFeedDocumentsAreErrors) {
    const std::pair<const char*, const char*> cases[] = {
        {"<rss><channel><item><title>cut", "not well-formed"},
        {"<html><body><p>a page, not a feed</p></body></html>", "not an RSS or Atom feed"},
        {"<!DOCTYPE html><html><head><meta charset=utf-8><title>x</title></head></html>", "not an RSS or Atom feed"},
        {"", "not an RSS or Atom feed"},
    };
    for (const auto& [document, error] : cases) {
        const Extraction e = ParseFeed(document, QDate(2009, 5, 2));
        EXPECT_NE(e.error.find(error), std::string::npos) << document << " gave '" << e.error << "'";
        EXPECT_TRUE(e.items.empty()) << document;
    }
}
