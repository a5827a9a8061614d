/*
 * Tests rule-driven extraction from HTML listing pages. A ListingRule names an address template
 * and path expressions for the item nodes and, relative to each node, its title, link and date.
 * ApplyRule decodes the page by its declared charset or the rule's fixed encoding, parses tag
 * soup, evaluates the expressions, resolves links, reads dates against kRef, and counts per-field
 * diagnostics. DescribeDiagnostics renders those counts, and AsExtraction passes on the items the
 * store accepts. Further tests cover expression checking, runaway expressions, the address
 * template and link resolution.
 */
#include "extract/listing_rule.h"

#include "encoded.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmora::extract {
namespace {

// The reference is 10 May 2024, read at 14:00, so "3小时前" reads as 11:00 and a bare "05-09" takes
// the year 2024.
const DateReference kRef{QDate(2024, 5, 10), QDateTime(QDate(2024, 5, 10), QTime(14, 0))};

// The items are the li elements of ul.news. The title is the anchor, the link its href, and the
// date the span. The address template fills in the day.
ListingRule listRule() {
    ListingRule r;
    r.name = "site";
    r.address = "{yyyy}-{mm}-{dd}.html";
    r.itemPath = "//ul[@class='news']/li";
    r.titlePath = "a";
    r.linkPath = "a/@href";
    r.datePath = "span";
    return r;
}

// Each line: title|link|date, the way the items of a page are compared here.
std::vector<std::string> lines(const RuleExtraction& x) {
    std::vector<std::string> out;
    for (const RuleItem& i : x.items)
        out.push_back(i.title + "|" + i.link + "|" + i.date);
    return out;
}

struct PageCase {
    const char* what;
    std::string body;
    const char* contentType;
    ListingRule rule;
    std::vector<std::string> expected;
};

class Pages : public ::testing::TestWithParam<PageCase> {};

TEST_P(Pages, GiveTheirItems) {
    const PageCase& c = GetParam();
    // Every case is read as the listing of 10 May at /list/, so the relative "2.html" resolves
    // inside /list/.
    const RuleExtraction x =
        ApplyRule(c.rule, c.body, "http://news.example.cn/list/2024-05-10.html", c.contentType, kRef);
    EXPECT_EQ(x.error, "") << c.what;
    EXPECT_EQ(lines(x), c.expected) << c.what;
}

// Unclosed li, unquoted and single-quoted attributes, nested b, runs of white space and a trailing
// unclosed p and div. class=news, unquoted, still matches @class='news'.
const std::string kSoup = "<html><body><ul class=news>"
                          "<li><a href=/a/1.html>第一条 新闻</a><span>2024-05-10 09:00</span>"
                          "<li><a href='2.html'>第二条<b>加粗</b> 新闻</a><span>05-09</span>"
                          "<li><a href=\"http://other.cn/3\">  第三条\n\t 新闻 </a><span>3小时前</span>"
                          "</ul><p>unclosed <div>";

ListingRule withEncoding(PageEncoding e) {
    ListingRule r = listRule();
    r.encoding = e;
    return r;
}

// With no day in the address, the page is not tied to a day, so only items dated 10 May are kept
// and the 05-09 item drops out.
ListingRule withoutDayInAddress() {
    ListingRule r = listRule();
    r.address = "";
    return r;
}

const std::string kGbkPage = "<html><head><meta charset=gbk></head><body><ul class=news>"
                             "<li><a href=/g/1.html>站长新闻</a><span>5月1日 12:30</span></li></ul>";
// Declares utf-8 but is encoded as GBK below, so only the rule's fixed encoding reads it.
const std::string kLyingPage = "<html><head><meta charset=utf-8></head><body><ul class=news>"
                               "<li><a href=/g/1.html>站长新闻</a><span>2024-05-01</span></li></ul>";

// The expected lines show the rules: white space collapsed and trimmed, times given seconds, a day
// without a time stored without one, "2024/5/2" written as 2024-05-02, a relative base href
// resolved against the page, and //cdn taking the page's scheme. Items with no date span keep an
// empty date.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, Pages,
    ::testing::Values(PageCase{"tag soup with unclosed items; nested markup and white space in titles",
                               kSoup,
                               "text/html",
                               listRule(),
                               {"第一条 新闻|http://news.example.cn/a/1.html|2024-05-10 09:00:00",
                                "第二条加粗 新闻|http://news.example.cn/list/2.html|2024-05-09",
                                "第三条 新闻|http://other.cn/3|2024-05-10 11:00:00"}},
                      PageCase{"a page of recent items keeps those of the day",
                               kSoup,
                               "text/html",
                               withoutDayInAddress(),
                               {"第一条 新闻|http://news.example.cn/a/1.html|2024-05-10 09:00:00",
                                "第三条 新闻|http://other.cn/3|2024-05-10 11:00:00"}},
                      PageCase{"GBK page with a correct meta tag",
                               Encoded(kGbkPage, "GBK"),
                               "text/html",
                               listRule(),
                               {"站长新闻|http://news.example.cn/g/1.html|2024-05-01 12:30:00"}},
                      PageCase{"GBK page whose meta tag lies, read by the rule's fixed encoding",
                               Encoded(kLyingPage, "GBK"),
                               "text/html",
                               withEncoding(PageEncoding::Gbk),
                               {"站长新闻|http://news.example.cn/g/1.html|2024-05-01"}},
                      PageCase{"UTF-8 without any declaration",
                               "<ul class=news><li><a href=x>无声明的页面</a><span>2024/5/2</span></li></ul>",
                               "",
                               listRule(),
                               {"无声明的页面|http://news.example.cn/list/x|2024-05-02"}},
                      PageCase{"relative links against <base href>, itself relative",
                               "<head><base href=\"/root/sub/\"></head><ul class=news>"
                               "<li><a href=\"a.html\">甲</a></li><li><a href=\"../b.html\">乙</a></li>"
                               "<li><a href=\"//cdn.example.cn/c\">丙</a></li></ul>",
                               "",
                               listRule(),
                               {"甲|http://news.example.cn/root/sub/a.html|", "乙|http://news.example.cn/root/b.html|",
                                "丙|http://cdn.example.cn/c|"}},
                      PageCase{
                          "string expressions and functions for fields",
                          "<div class=item data-t=\" 标题 A \"><i>2024年5月3日</i><a href=/p?id=1&amp;x=2>go</a></div>",
                          "",
                          [] {
                              // The item path matches the div by a class substring. Title and link
                              // are string-valued expressions rather than node paths, and &amp; in
                              // the unquoted href is decoded.
                              ListingRule r = listRule();
                              r.itemPath = "//div[contains(@class,'item')]";
                              r.titlePath = "normalize-space(@data-t)";
                              r.linkPath = "string(.//a/@href)";
                              r.datePath = "i";
                              return r;
                          }(),
                          {"标题 A|http://news.example.cn/p?id=1&x=2|2024-05-03"}}));

// A page longer than the parser takes in one read, shifted byte by byte so that its
// reads end inside characters, entities, attribute values, tags and scripts: every
// item comes out whole.
TEST(Pages, ReadWholeWhereverTheParsersReadsEnd) {
    // Each item carries an entity, a script containing "<" and "</a>", and a comment. The minute
    // is zero-padded, so 08:05 comes back as 08:05:00.
    std::string items;
    std::vector<std::string> expected;
    for (int i = 0; i < 60; ++i) {
        const std::string n = std::to_string(i);
        items += "<li><a href=\"/news/2024/0510/" + n + ".html?from=list&amp;page=" + n + "\">第" + n +
                 "条 站长&amp;运营 <b>要点</b></a><script>if (a < b) document.write('</a>');</script>"
                 "<!-- 注释 --><span>2024-05-10 08:" +
                 (i < 10 ? "0" : "") + n + "</span></li>\n";
        expected.push_back("第" + n + "条 站长&运营 要点|http://news.example.cn/news/2024/0510/" + n +
                           ".html?from=list&page=" + n + "|2024-05-10 08:" + (i < 10 ? "0" : "") + n + ":00");
    }
    // Padding of 0 to 239 spaces moves every read boundary across each kind of construct.
    for (std::size_t shift = 0; shift < 240; ++shift) {
        const std::string page = "<!DOCTYPE html>" + std::string(shift, ' ') + "<html><body><ul class=news>\n" + items +
                                 "</ul></body></html>";
        const RuleExtraction x = ApplyRule(listRule(), page, "http://news.example.cn/list/", "", kRef);
        ASSERT_EQ(lines(x), expected) << "shifted by " << shift;
    }
}

TEST(RuleDiagnostics, SayWhichFieldBroke) {
    const std::string page = "<ul class=news>"
                             "<li><a href='javascript:void(0)'>脚本链接</a><span>发布于 5-1</span></li>"
                             "<li><a href='file:///etc/passwd'></a><span>2024-05-01</span></li>"
                             "<li><a href=/ok>好</a><span>昨天</span></li></ul>";
    // Item one has a javascript link and the unreadable date "发布于 5-1". Item two has an empty
    // title and a file link. Item three reads "昨天" and resolves /ok against the https page. All
    // three are returned, each with its refusal reason.
    const RuleExtraction x = ApplyRule(listRule(), page, "https://s.example.cn/", "", kRef);
    EXPECT_EQ(x.diagnostics.itemNodes, 3);
    EXPECT_EQ(x.diagnostics.emptyTitles, 1);
    EXPECT_EQ(x.diagnostics.refusedLinks, 2);
    EXPECT_EQ(x.diagnostics.datesUnread, 1);
    ASSERT_EQ(x.items.size(), 3u);
    EXPECT_EQ(x.items[0].refusal, "不是 http/https 地址");
    EXPECT_EQ(x.items[2].link, "https://s.example.cn/ok");
    // Each line gives counts, with the first refused link or unreadable date as its example.
    const std::vector<std::string> expected{"条目：匹配 3 个节点", "标题：1 条为空，不保存",
                                            "链接：2 条被拒绝（例如“javascript:void(0)”：不是 http/https 地址）",
                                            "日期：3 条中 1 条无法识别（例如“发布于 5-1”）"};
    EXPECT_EQ(DescribeDiagnostics(x), expected);

    // An empty date is no example: the first date text caught is, else none is given.
    const std::string blankFirst = "<ul class=news><li><a href=/a>甲</a><span></span></li>"
                                   "<li><a href=/b>乙</a><span>发布于 5-1</span></li></ul>";
    // The blank date and the unreadable one both count (2 of 2), but the example skips the blank
    // one.
    EXPECT_EQ(DescribeDiagnostics(ApplyRule(listRule(), blankFirst, "https://s.example.cn/", "", kRef)).back(),
              "日期：2 条中 2 条无法识别（例如“发布于 5-1”）");
    const std::string blankOnly = "<ul class=news><li><a href=/a>甲</a><span></span></li></ul>";
    // With only a blank date there is no example, and a note that the date is empty takes its
    // place.
    EXPECT_EQ(DescribeDiagnostics(ApplyRule(listRule(), blankOnly, "https://s.example.cn/", "", kRef)).back(),
              "日期：1 条中 1 条无法识别（日期为空）");

    ListingRule none = listRule();
    none.itemPath = "//table/tr";
    // An item path that matches nothing still produces the item line, with a count of 0.
    EXPECT_EQ(DescribeDiagnostics(ApplyRule(none, page, "https://s.example.cn/", "", kRef)).front(),
              "条目：匹配 0 个节点");
}

// What the preview says it keeps is what the run stores: a header row (no title)
// and a row without a link are no items, and a link repeated on the page is said as
// the trial says it.
TEST(RuleDiagnostics, ThePreviewKeepsWhatTheStoreKeeps) {
    // The header row has th and no td, so its title is empty. Two rows share the href /a, and the
    // last row has no link.
    const std::string page = "<table id=t><tr><th>标题</th><th>时间</th></tr>"
                             "<tr><td><a href=/a>甲</a></td><td>2024-05-01</td></tr>"
                             "<tr><td><a href=/a>甲又一次</a></td><td>2024-05-01</td></tr>"
                             "<tr><td>乙，没有链接</td><td>2024-05-01</td></tr></table>";
    ListingRule rule = listRule();
    rule.itemPath = "//table[@id='t']//tr";
    rule.titlePath = "td[1]";
    rule.linkPath = "td[1]/a/@href";
    rule.datePath = "td[2]";
    // The preview returns all four rows, each tagged with the reason it would not be stored.
    const RuleExtraction x = ApplyRule(rule, page, "https://s.example.cn/", "", kRef);
    ASSERT_EQ(x.items.size(), 4u);
    EXPECT_EQ(x.items[0].refusal, "标题为空");
    EXPECT_EQ(x.items[1].refusal, "");
    EXPECT_EQ(x.items[2].refusal, "与本页前面的新闻链接相同");
    EXPECT_EQ(x.items[3].refusal, "链接为空");

    // AsExtraction drops the header and the linkless row but keeps the duplicate, leaving the
    // store to skip and count it.
    const Extraction stored = AsExtraction(x);
    ASSERT_EQ(stored.items.size(), 2u) << "neither the header row nor the row without a link reaches the store";
    EXPECT_EQ(stored.items[0].title, "甲");
    EXPECT_EQ(stored.items[1].title, "甲又一次") << "the store skips the repeat itself, and counts it";
}

TEST(RuleExpressions, CompileErrorsNameTheProblem) {
    struct Case {
        const char* expression;
        RuleField field;
        bool ok;
    };
    // An empty expression is allowed for the date but not for the title. Syntax errors, unknown
    // functions, undeclared prefixes and an item path that yields a number are all rejected.
    for (const Case& c : std::initializer_list<Case>{
             {"//ul/li", RuleField::Item, true},
             {"a/@href", RuleField::Link, true},
             {"normalize-space(.)", RuleField::Title, true},
             {"", RuleField::Date, true},
             {"", RuleField::Title, false},
             {"//ul/li[", RuleField::Item, false},
             {"//ul/", RuleField::Item, false},
             {"no-such-function(.)", RuleField::Title, false},
             {"x:y", RuleField::Title, false},
             {"count(//li)", RuleField::Item, false}, // a number, not nodes
         }) {
        const std::string error = CheckExpression(c.expression, c.field);
        EXPECT_EQ(error.empty(), c.ok) << c.expression << ": " << error;
    }
    // The message for a syntax error gives its position.
    EXPECT_NE(CheckExpression("//ul/li[", RuleField::Item).find("位置"), std::string::npos);

    ListingRule broken = listRule();
    broken.linkPath = "a/@@href";
    // CheckRule reports the first bad field together with its message.
    const auto bad = CheckRule(broken);
    ASSERT_TRUE(bad.has_value());
    EXPECT_EQ(bad->first, RuleField::Link);
    const RuleExtraction x = ApplyRule(broken, kSoup, "http://x.cn/", "", kRef);
    EXPECT_TRUE(x.items.empty());
    // rfind(…, 0) == 0 tests that the error starts with the link field's label. A broken rule
    // yields no items at all.
    EXPECT_EQ(x.error.rfind("链接：", 0), 0u) << x.error;
}

TEST(RuleExpressions, RunawayExpressionEndsWithAnError) {
    std::string page = "<div>";
    for (int i = 0; i < 3000; ++i)
        page += "<p><a href=/x>t</a></p>";
    ListingRule r = listRule();
    // Counts every element for every element, nested three deep, over thousands of elements.
    // ApplyRule has to end this with an error.
    r.itemPath = "//*[count(//*[count(//*) > 0]) > 0]";
    const RuleExtraction x = ApplyRule(r, page, "http://x.cn/", "", kRef);
    EXPECT_FALSE(x.error.empty());
}

TEST(RuleAddresses, DayFilledInAndJoined) {
    ListingRule r = listRule();
    const QDate day(2024, 5, 1);
    // A relative template is appended to the base, the day is zero-padded by {mm} and {dd}, and
    // {m} and {d} are left unpadded. An absolute template ignores the base. An empty template
    // returns the base unchanged and carries no day.
    EXPECT_EQ(RuleAddress(r, "http://s.cn/news/", day), "http://s.cn/news/2024-05-01.html");
    r.address = "?y={yyyy}&m={m}&d={d}&mm={mm}";
    EXPECT_EQ(RuleAddress(r, "http://s.cn/list", day), "http://s.cn/list?y=2024&m=5&d=1&mm=05");
    EXPECT_TRUE(AddressHasDay(r));
    r.address = "https://other.cn/{yyyy}{mm}{dd}/";
    EXPECT_EQ(RuleAddress(r, "http://s.cn/list", day), "https://other.cn/20240501/");
    r.address = "";
    EXPECT_FALSE(AddressHasDay(r));
    EXPECT_EQ(RuleAddress(r, "http://s.cn/list", day), "http://s.cn/list");
}

TEST(RuleLinks, OnlyWebAddressesResolve) {
    struct Case {
        const char* href;
        const char* base;
        const char* expected; // nullptr: refused
    };
    for (const Case& c : std::initializer_list<Case>{
             {"/a", "", "http://h.cn/a"},
             {"b?x=1#f", "", "http://h.cn/dir/b?x=1#f"},
             {" \n/c\t ", "", "http://h.cn/c"},
             {"d", "http://cdn.cn/e/", "http://cdn.cn/e/d"},
             {"HTTPS://H.cn/中文", "", "https://h.cn/%E4%B8%AD%E6%96%87"},
             {"javascript:alert(1)", "", nullptr},
             {"file:///etc/passwd", "", nullptr},
             {"mailto:a@b.cn", "", nullptr},
             {"", "", nullptr},
             {"http://", "", nullptr},
         }) {
        // The arguments are the href, the page address and an optional base href. White space is
        // trimmed, the fragment is kept, and the scheme and host are lowercased. Non-ASCII path
        // text becomes UTF-8 percent escapes. Other schemes, an empty href and an address without
        // a host give no value.
        const auto got = ResolveLink(c.href, "http://h.cn/dir/page.html", c.base);
        if (c.expected)
            EXPECT_EQ(got.value_or("(refused)"), c.expected) << c.href;
        else
            EXPECT_FALSE(got.has_value()) << c.href << " -> " << *got;
    }
}

} // namespace
} // namespace velmora::extract
