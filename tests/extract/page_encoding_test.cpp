#include "extract/page_encoding.h"

#include "encoded.h"

#include <gtest/gtest.h>

namespace velmora::extract {
namespace {

struct CharsetCase {
    const char* what;
    std::string body;
    const char* contentType;
    PageEncoding fixed;
    const char* expected;
};

class Detection : public ::testing::TestWithParam<CharsetCase> {};

TEST_P(Detection, PicksTheCharset) {
    const CharsetCase& c = GetParam();
    EXPECT_EQ(DetectCharset(c.body, c.contentType, c.fixed), c.expected) << c.what;
}

const std::string kGbkBody = Encoded("<p>中文新闻</p>", "GBK");
const std::string kUtf8Body = "<p>中文新闻</p>";

INSTANTIATE_TEST_SUITE_P(
    Pages, Detection,
    ::testing::Values(CharsetCase{"UTF-8 byte order mark wins over a header", "\xEF\xBB\xBF<p>x</p>",
                                  "text/html; charset=gbk", PageEncoding::Automatic, "UTF-8"},
                      CharsetCase{"UTF-16 byte order mark", "\xFF\xFE<\0p\0", "", PageEncoding::Automatic, "UTF-16LE"},
                      CharsetCase{"header charset, quoted, any case", kGbkBody, "text/html; Charset=\"GBK\"",
                                  PageEncoding::Automatic, "GBK"},
                      CharsetCase{"header wins over meta", "<meta charset=big5>" + kUtf8Body, "text/html;charset=utf-8",
                                  PageEncoding::Automatic, "UTF-8"},
                      CharsetCase{"meta charset", "<html><head><meta charset=\"gb2312\">" + kGbkBody, "text/html",
                                  PageEncoding::Automatic, "GB18030"},
                      CharsetCase{"meta http-equiv",
                                  "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=gbk\">" + kGbkBody,
                                  "", PageEncoding::Automatic, "GBK"},
                      CharsetCase{"unknown label in meta falls through to the byte check",
                                  "<meta charset=\"x-nonsense\">" + kUtf8Body, "", PageEncoding::Automatic, "UTF-8"},
                      CharsetCase{"no declaration, valid UTF-8", kUtf8Body, "", PageEncoding::Automatic, "UTF-8"},
                      CharsetCase{"no declaration, not UTF-8", kGbkBody, "", PageEncoding::Automatic, "GB18030"},
                      CharsetCase{"a fixed encoding overrides a lying meta", "<meta charset=utf-8>" + kGbkBody, "",
                                  PageEncoding::Gbk, "GBK"},
                      CharsetCase{"fixed Big5", kUtf8Body, "text/html; charset=utf-8", PageEncoding::Big5, "Big5"}));

TEST(Decoding, EachCharsetToUtf8) {
    const std::string text = "网站运营 新闻·资讯";
    for (const char* charset : {"GBK", "GB18030", "UTF-8"})
        EXPECT_EQ(DecodeToUtf8(Encoded(text, charset), charset), text) << charset;
    EXPECT_EQ(DecodeToUtf8(Encoded("繁體中文", "Big5"), "Big5"), "繁體中文");
    // The byte order mark is dropped; broken bytes show as U+FFFD, nothing is lost after them.
    EXPECT_EQ(DecodeToUtf8("\xEF\xBB\xBFok", "UTF-8"), "ok");
    EXPECT_EQ(DecodeToUtf8("a\xFF"
                           "b",
                           "UTF-8"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(DecodeToUtf8("", "GBK"), "");
}

TEST(Decoding, Utf8Check) {
    EXPECT_TRUE(IsValidUtf8("plain ascii"));
    EXPECT_TRUE(IsValidUtf8("中文 \xF0\x9F\x98\x80"));
    EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));         // overlong
    EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));     // surrogate
    EXPECT_FALSE(IsValidUtf8("\xE4\xB8"));         // cut short
    EXPECT_FALSE(IsValidUtf8("\xF4\x90\x80\x80")); // past U+10FFFF
}

TEST(EncodingNames, RoundTripAndUnknown) {
    for (PageEncoding e :
         {PageEncoding::Automatic, PageEncoding::Utf8, PageEncoding::Gbk, PageEncoding::Gb18030, PageEncoding::Big5})
        EXPECT_EQ(PageEncodingFromName(PageEncodingName(e)), e);
    EXPECT_EQ(PageEncodingFromName("GBK"), PageEncoding::Gbk);
    EXPECT_FALSE(PageEncodingFromName("latin9").has_value());
}

} // namespace
} // namespace velmora::extract
