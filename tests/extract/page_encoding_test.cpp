/*
 * Tests charset detection and decoding of fetched pages. A table of CharsetCase rows drives
 * DetectCharset through byte order marks, header and meta declarations, a byte check and a fixed
 * PageEncoding. DecodeToUtf8 is then compared both with known text and with ThroughTheConverter,
 * which runs the whole input through one ICU conversion. The randomised test feeds fixed and
 * seeded random byte strings to both, alone and between two copies of an encoded page. The last
 * tests pin down IsValidUtf8 and the name round trip of PageEncoding.
 */
#include "extract/page_encoding.h"

#include "encoded.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace velmora::extract {
namespace {

// One detection case: a label printed on failure, the page bytes, the Content-Type header value,
// the PageEncoding setting and the charset name DetectCharset must return.
struct CharsetCase {
    const char* what;
    std::string body;
    const char* contentType;
    // Automatic lets the page decide. Any other value is expected to win over both the header and
    // the meta declaration, as the last two table rows show.
    PageEncoding fixed;
    const char* expected;
};

// Parameterised fixture, so each CharsetCase runs as its own test instance under the Pages prefix.
class Detection : public ::testing::TestWithParam<CharsetCase> {};

TEST_P(Detection, PicksTheCharset) {
    const CharsetCase& c = GetParam();
    // The case label goes into the failure message, so a failing instance names its rule rather
    // than only its index.
    EXPECT_EQ(DetectCharset(c.body, c.contentType, c.fixed), c.expected) << c.what;
}

// Encoded turns UTF-8 text into the named charset's bytes. kGbkBody is therefore the same markup
// as kUtf8Body but is not valid UTF-8, which lets a case tell a declaration apart from the byte
// check.
const std::string kGbkBody = Encoded("<p>中文新闻</p>", "GBK");
const std::string kUtf8Body = "<p>中文新闻</p>";

// The order the table fixes is as follows. A byte order mark beats a header, and a header beats a
// meta declaration. A meta with a known label beats the byte check. The byte check gives UTF-8 for
// valid UTF-8 and GB18030 otherwise. A fixed encoding beats both meta and header. A gb2312 label
// is reported as GB18030, and an unknown label is ignored.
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

// Decoding Encoded text must give back the same UTF-8 in every charset. Big5 is checked with
// traditional characters of its own.
TEST(Decoding, EachCharsetToUtf8) {
    const std::string text = "网站运营 新闻·资讯";
    for (const char* charset : {"GBK", "GB18030", "UTF-8"})
        EXPECT_EQ(DecodeToUtf8(Encoded(text, charset), charset), text) << charset;
    EXPECT_EQ(DecodeToUtf8(Encoded("繁體中文", "Big5"), "Big5"), "繁體中文");
    // The byte order mark is dropped; broken bytes show as U+FFFD, nothing is lost after them.
    EXPECT_EQ(DecodeToUtf8("\xEF\xBB\xBFok", "UTF-8"), "ok");
    // The literal is split because a hex escape takes every following hex digit, and b is one.
    // Without the split, \xFFb would be a single escape.
    EXPECT_EQ(DecodeToUtf8("a\xFF"
                           "b",
                           "UTF-8"),
              "a\xEF\xBF\xBD"
              "b");
    // Empty input gives empty output, not an error.
    EXPECT_EQ(DecodeToUtf8("", "GBK"), "");
}

// The whole input through one converter with broken bytes substituted: how pages
// were always read, which every faster path must match byte for byte.
std::string ThroughTheConverter(std::string_view bytes, const char* charset) {
    // One status is shared by every ICU call below. Once a call fails, the later calls return at
    // once and the failure reaches the resize check.
    UErrorCode status = U_ZERO_ERROR;
    UConverter* from = ucnv_open(charset, &status);
    // With the substitute callback, each illegal or unmapped sequence becomes a substitute
    // character instead of stopping the conversion.
    ucnv_setToUCallBack(from, UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
    UConverter* to = ucnv_open("UTF-8", &status);
    // Room for six output bytes per input byte plus 16, so one convertEx call writes the whole
    // result. The string is cut to the real length afterwards.
    std::string out(bytes.size() * 6 + 16, '\0');
    char* target = out.data();
    const char* source = bytes.data();
    // Null pivot buffers leave pivoting to ICU. Reset makes both converters start fresh. Flush
    // makes an incomplete sequence at the very end go through the substitute callback instead of
    // waiting for more input.
    ucnv_convertEx(to, from, &target, out.data() + out.size(), &source, bytes.data() + bytes.size(), nullptr, nullptr,
                   nullptr, nullptr, true, true, &status);
    ucnv_close(from);
    ucnv_close(to);
    // On success the string is cut to the bytes written. On any failure it is emptied.
    out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(target - out.data()) : 0);
    // Only one UTF-8 byte order mark is removed, which is why the doubled-mark sample keeps its
    // second copy.
    if (out.starts_with("\xEF\xBB\xBF"))
        out.erase(0, 3);
    return out;
}

// Compares DecodeToUtf8 with the reference conversion in four charsets. The inputs are a realistic
// encoded page, awkward fixed byte strings and seeded random bytes.
TEST(Decoding, BrokenAndRareBytesReadAsTheConverterReadsThem) {
    // The page mixes ASCII markup and digits with CJK text, punctuation, symbols and an emoji, so
    // the encoded form has both single-byte and multi-byte runs.
    const std::string text = "<li><a href=\"/a\">站长网：中小网站 第1条</a> €·—「」 😀 5月1日 12:30</li>\n";
    const std::vector<std::string> fixed = {
        "\xD6",                      // a lead byte at the very end
        "\xD6<b>",                   // a lead byte before markup
        "\xD6\x30\xD6\x30 x",        // four-byte starts that never finish
        "\x81\x30\x81",              // cut inside a four-byte character
        "\x80\xFF\xA1\xA0 \xFE\xFE", // bytes and pairs no table maps
        "\x84\x31\x95\x33<p>",       // GB18030's byte order mark, dropped
        "\xEF\xBB\xBF\xEF\xBB\xBF",  // two UTF-8 byte order marks: only the first goes
    };
    // Random bytes weighted towards the ranges that decide where a character ends.
    std::mt19937 random(25);
    // Each group has an equal chance of being picked. The short last two groups therefore give
    // their few bytes far more often than uniform random bytes would.
    const std::string_view kinds[] = {"<> =\"/\n", "0123456789", "abcXYZ@[~", "\x81\x84\x90\xA1\xB0\xD6\xFE",
                                      "\x40\x7E\x7F\x80\xA0\xFF"};
    // The fixed strings come first, then 400 random strings. The seed 25 makes the random strings
    // the same on every run, so a failure reproduces.
    std::vector<std::string> samples = fixed;
    for (int k = 0; k < 400; ++k) {
        std::string bytes;
        // Lengths run from 0 to 63, so an empty sample can occur.
        const std::size_t length = random() % 64;
        for (std::size_t i = 0; i < length; ++i) {
            const std::string_view kind = kinds[random() % std::size(kinds)];
            bytes += kind[random() % kind.size()];
        }
        samples.push_back(bytes);
    }
    for (const char* charset : {"GBK", "GB18030", "UTF-8", "Big5"}) {
        const std::string page = Encoded(text, charset);
        // The whole page alone is checked once per charset before the samples.
        EXPECT_EQ(DecodeToUtf8(page, charset), ThroughTheConverter(page, charset)) << charset;
        // The inner loop uses ASSERT, so the test stops at the first mismatch rather than flooding
        // the log. The failing input is printed escaped so its bytes can be replayed.
        for (const std::string& bytes : samples) {
            // Alone and inside a page, so both ends of the input are tried.
            for (const std::string& input : {bytes, page + bytes + page})
                ASSERT_EQ(DecodeToUtf8(input, charset), ThroughTheConverter(input, charset))
                    << charset << " " << ::testing::PrintToString(input);
        }
    }
}

// IsValidUtf8 must accept ASCII, CJK text and a four-byte character, and reject each malformed
// form named beside it.
TEST(Decoding, Utf8Check) {
    EXPECT_TRUE(IsValidUtf8("plain ascii"));
    EXPECT_TRUE(IsValidUtf8("中文 \xF0\x9F\x98\x80"));
    EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));         // overlong
    EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));     // surrogate
    EXPECT_FALSE(IsValidUtf8("\xE4\xB8"));         // cut short
    EXPECT_FALSE(IsValidUtf8("\xF4\x90\x80\x80")); // past U+10FFFF
}

// Every PageEncoding value, Automatic included, has a name that maps back to it. The name GBK is
// also accepted, and an unknown name gives an empty optional.
TEST(EncodingNames, RoundTripAndUnknown) {
    for (PageEncoding e :
         {PageEncoding::Automatic, PageEncoding::Utf8, PageEncoding::Gbk, PageEncoding::Gb18030, PageEncoding::Big5})
        EXPECT_EQ(PageEncodingFromName(PageEncodingName(e)), e);
    EXPECT_EQ(PageEncodingFromName("GBK"), PageEncoding::Gbk);
    EXPECT_FALSE(PageEncodingFromName("latin9").has_value());
}

} // namespace
} // namespace velmora::extract
