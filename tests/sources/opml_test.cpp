/*
 * Tests OPML export and import. WriteOpml turns sources and rules into text, and ReadOpml parses
 * text back into sources, rules and an error string. PlanImport then filters what was read against
 * the existing source addresses and rule names. It returns what to add, a summary line and one
 * reason per skipped entry. The tests cover round trips, foreign feed files, hostile or malformed
 * files, invalid and duplicate entries, and a file of ten thousand outlines.
 */
#include "sources/opml.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace velmora;
using namespace velmora::sources;

namespace {

// A rule that passes import checks, differing only in its name.
store::RuleRow rule(const std::string& name) {
    return {name, "{yyyy}-{mm}-{dd}.html", "//ul/li", "a", "a/@href", "span", "yyyy-MM-dd", "gbk"};
}

// The prologue sits between the XML declaration and the root element, where a DOCTYPE has to go.
std::string opml(const std::string& body, const std::string& prologue = "") {
    return "<?xml version=\"1.0\"?>" + prologue + "<opml version=\"2.0\"><head/><body>" + body + "</body></opml>";
}

} // namespace

// Exported and read back into an empty catalogue, a catalogue gives the same
// sources and rules, in order.
TEST(Opml, RoundTripIntoAnEmptyCatalogue) {
    // The third field marks a feed. The addresses carry "&", quotes and Chinese characters to
    // exercise attribute escaping.
    const std::vector<OpmlSource> sources{{"admin5", "http://www.admin5.com/news/", false},
                                          {"rss", "https://feed.example.cn/rss.xml?a=1&b=2", true},
                                          {"mysite", "http://s.example.cn/新闻/?q=\"中\"", false}};
    const std::vector<store::RuleRow> rules{rule("mysite"), rule("other <&> 规则")};
    const std::string file = WriteOpml(sources, rules);
    EXPECT_NE(file.find("type=\"rss\""), std::string::npos);
    EXPECT_NE(file.find("xmlUrl=\"https://feed.example.cn/rss.xml?a=1&amp;b=2\""), std::string::npos);

    const OpmlContent read = ReadOpml(file);
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(read.sources, sources);
    EXPECT_EQ(read.rules, rules);
    // With nothing in the catalogue, nothing is skipped.
    const ImportPlan plan = PlanImport(read, {}, {});
    EXPECT_EQ(plan.sources, sources);
    EXPECT_EQ(plan.rules, rules);
    EXPECT_EQ(plan.summary(), "导入 3 个来源，跳过 0 个");
}

// Feeds from another reader's file, nested in folders, come in as "rss" rows.
TEST(Opml, ForeignFeedOutlinesInFolders) {
    // The spaces around xmlUrl are trimmed. The folder outline and the outline without any address
    // add no source.
    const OpmlContent read = ReadOpml(opml("<outline text=\"技术\"><outline type=\"rss\" text=\"A\" "
                                           "xmlUrl=\" http://a.cn/feed \"/></outline><outline text=\"empty\"/>"));
    ASSERT_EQ(read.error, "");
    ASSERT_EQ(read.sources.size(), 1u);
    EXPECT_EQ(read.sources[0], (OpmlSource{"rss", "http://a.cn/feed", true}));
}

TEST(Opml, HostileFilesAreRefusedWhole) {
    std::string laughs = "<!DOCTYPE opml [<!ENTITY a \"lol\">";
    for (char c = 'b'; c <= 'j'; ++c)
        laughs += std::string("<!ENTITY ") + c + " \"" + std::string(10, '&') + "\">";
    // Each entity refers ten times to the one before it.
    laughs = "<!DOCTYPE opml [<!ENTITY a \"lol\">";
    for (char c = 'b'; c <= 'j'; ++c) {
        std::string refs;
        for (int i = 0; i < 10; ++i)
            refs += std::string("&") + static_cast<char>(c - 1) + ";";
        laughs += std::string("<!ENTITY ") + c + " \"" + refs + "\">";
    }
    // Across nine levels of tenfold references, &j; would expand to 10^9 copies of "lol", about
    // 3×10^9 characters. The file is refused for carrying a DTD at all.
    laughs += "]>";
    struct Case {
        const char* what;
        std::string file;
        const char* errorStart;
    };
    const Case cases[] = {
        {"billion laughs", opml("<outline type=\"rss\" text=\"&j;\" xmlUrl=\"http://a.cn/&j;\"/>", laughs),
         "文件含有 DTD"},
        {"external entity",
         opml("<outline type=\"rss\" text=\"&x;\" xmlUrl=\"http://a.cn/\"/>",
              "<!DOCTYPE opml [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"),
         "文件含有 DTD"},
        {"undeclared entity", opml("<outline type=\"rss\" text=\"&x;\" xmlUrl=\"http://a.cn/\"/>"), "文件"},
        {"not XML", "<opml><body><outline", "文件不是有效的 XML"},
        {"not OPML", "<?xml version=\"1.0\"?><rss version=\"2.0\"/>", "这不是 OPML 文件"},
        {"empty", "", "这不是 OPML 文件"},
    };
    for (const Case& c : cases) {
        const OpmlContent read = ReadOpml(c.file);
        // rfind with position 0 tests for a prefix. The undeclared-entity case only requires the
        // error to start with "文件".
        EXPECT_EQ(read.error.rfind(c.errorStart, 0), 0u) << c.what << ": " << read.error;
        EXPECT_TRUE(read.sources.empty()) << c.what;
    }
}

TEST(Opml, ImportAddsOnlyValidNewSourcesAndSaysWhy) {
    const std::string file = opml(
        "<outline type=\"rss\" text=\"js\" xmlUrl=\"javascript:alert(1)\"/>"
        "<outline type=\"rss\" text=\"f\" xmlUrl=\"file:///etc/passwd\"/>"
        "<outline type=\"rss\" text=\"dup\" xmlUrl=\"http://have.cn/feed\"/>"
        "<outline type=\"rss\" text=\"ok\" xmlUrl=\"http://new.cn/feed\"/>"
        "<outline type=\"rss\" text=\"again\" xmlUrl=\"http://new.cn/feed\"/>"
        "<outline type=\"rss\" text=\"无地址\" htmlUrl=\"http://h.cn/\"/>"
        "<outline type=\"link\" text=\"a link, no feed\" url=\"http://l.cn/\"/>"
        "<outline xmlns:v=\"urn:velmora:opml:1\" v:kind=\"nosuch\" v:url=\"http://x.cn/\" text=\"x\"/>"
        "<outline xmlns:v=\"urn:velmora:opml:1\" v:kind=\"jz123\" v:url=\"\" text=\"空\"/>"
        "<outline xmlns:v=\"urn:velmora:opml:1\" v:kind=\"jz123\" v:url=\"http://www.jz123.cn/news/\" v:utf8=\"0\"/>");
    const OpmlContent read = ReadOpml(file);
    ASSERT_EQ(read.error, "");
    const ImportPlan plan = PlanImport(read, {"http://have.cn/feed"}, {});
    ASSERT_EQ(plan.sources.size(), 2u);
    EXPECT_EQ(plan.sources[0].url, "http://new.cn/feed");
    // v:kind gives the key, and v:utf8="0" gives the false third field.
    EXPECT_EQ(plan.sources[1], (OpmlSource{"jz123", "http://www.jz123.cn/news/", false}));
    // Ten outlines give two imports and seven skips. The link outline, which has no feed, is
    // counted in neither.
    EXPECT_EQ(plan.summary(), "导入 2 个来源，跳过 7 个");
    const std::string reasons = [&] {
        std::string all;
        for (const auto& r : plan.reasons)
            all += r + "\n";
        return all;
    }();
    for (const char* expected :
         {"“javascript:alert(1)”：不是 http/https 地址", "“file:///etc/passwd”：不是 http/https 地址",
          "“http://have.cn/feed”：已在目录中", "“http://new.cn/feed”：已在目录中", "未知的来源类型“nosuch”",
          "“空”：没有地址", "“无地址”：没有地址"})
        EXPECT_NE(reasons.find(expected), std::string::npos) << expected << "\n" << reasons;
}

TEST(Opml, RulesUnderTakenOrBuiltInNamesOrBrokenAreLeftOut) {
    store::RuleRow broken = rule("broken");
    broken.item = "//ul[";
    store::RuleRow unknownEncoding = rule("weird");
    unknownEncoding.encoding = "weird-enc";
    const OpmlContent read =
        ReadOpml(WriteOpml({{"broken", "http://b.cn/", false}, {"kept", "http://k.cn/", false}},
                           {rule("admin5"), rule("taken"), broken, unknownEncoding, rule("kept")}));
    // "taken" is an existing rule name, and admin5 is refused as a built-in name.
    const ImportPlan plan = PlanImport(read, {}, {"taken"});
    ASSERT_EQ(plan.rules.size(), 1u);
    EXPECT_EQ(plan.rules[0].name, "kept");
    ASSERT_EQ(plan.sources.size(), 1u);
    EXPECT_EQ(plan.sources[0].key, "kept");
    // Five reasons are expected: four left-out rules, plus the "broken" source, whose rule was not
    // imported.
    EXPECT_EQ(plan.reasons.size(), 5u);
    EXPECT_NE(std::find(plan.reasons.begin(), plan.reasons.end(), "规则“weird”：未知的编码“weird-enc”"),
              plan.reasons.end());
}

TEST(Opml, TenThousandOutlines) {
    std::string body;
    for (int i = 0; i < 10000; ++i)
        body += "<outline type=\"rss\" text=\"t\" xmlUrl=\"http://s" + std::to_string(i) + ".cn/feed\"/>";
    const OpmlContent read = ReadOpml(opml(body));
    ASSERT_EQ(read.error, "");
    // Each address differs, so none is skipped as a duplicate.
    EXPECT_EQ(PlanImport(read, {}, {}).sources.size(), 10000u);
}
