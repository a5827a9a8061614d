/*
 * Tests the byte-level text helpers against exact outputs: UTF-8 to a Windows code page, hex
 * parsing, hex code units to ANSI, the integer grammar, numeric character references, splitting
 * and trimming. bytes builds inputs from byte values, and hex prints results as spaced hex pairs,
 * so a failure shows every byte, zero bytes included. The code page 936 bytes expected from
 * Utf8ToCodePage reappear in the hex and reference tests, which take no code page argument.
 */
#include "extract/text_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velmora::extract;

namespace {

// Each int is narrowed to char, so values 128 to 255 give the high bytes. A 0 stays inside the
// string, where a plain string literal would end.
std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values)
        s += static_cast<char>(v);
    return s;
}

// Prints each byte as two uppercase hex digits and a space, so 0xD6 becomes "D6 ".
std::string hex(const std::string& s) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        // c is unsigned, so the shift gives 0 to 15 for every byte.
        out += digits[c >> 4];
        out += digits[c & 15];
        out += ' ';
    }
    return out;
}

struct BytesCase {
    std::string input;
    std::string expected;
    const char* what;
};

} // namespace

// Malformed UTF-8 is read, not rejected. A stray following byte leads a three-byte form: for 80 41
// 42 43, the value is 0x0 << 12, plus 0x01 << 6, plus 0x02, which is U+0042, so B is printed and C
// follows. A cut-short form is filled with zero bits: E4 B8 gives 0x4 << 12 plus 0x38 << 6, which
// is U+4E00. Characters the code page lacks become ?.
TEST(Utf8ToCodePage, ByteExactCases) {
    const BytesCase cases[] = {
        {bytes({0x61, 0xE4, 0xB8, 0xAD, 0x62}), bytes({0x61, 0xD6, 0xD0, 0x62}), "a U+4E2D b"},
        {"", "", "empty"},
        {bytes({0x41, 0x00, 0x42}), "A", "stops at a zero byte"},
        {bytes({0xC0, 0x80, 0x41}), "", "overlong zero ends the text"},
        {bytes({0xE2, 0x82, 0xAC}), bytes({0x80}), "euro sign is 0x80 in code page 936"},
        {bytes({0xC3, 0xA9}), bytes({0xA8, 0xA6}), "precomposed e acute"},
        {bytes({0x65, 0xCC, 0x81}), bytes({0xA8, 0xA6}), "e + combining acute is composed"},
        {bytes({0x41, 0xCC, 0xA3, 0x42}), "?B", "composed into a character the code page lacks"},
        {bytes({0x78, 0xCC, 0x81, 0x79}), "xy", "a mark that composes with nothing is dropped"},
        {bytes({0xCE, 0xA9}), bytes({0xA6, 0xB8}), "Greek omega"},
        {bytes({0xE0, 0xB8, 0x81}), "?", "Thai is not in code page 936"},
        {bytes({0x3C, 0xF0, 0x9F, 0x98, 0x80, 0x3C, 0x62, 0x3E}), "<?<b>", "an emoji is one character"},
        {bytes({0xF0, 0x9F, 0x98, 0x80}), "?", "emoji alone"},
        {bytes({0xF0, 0x9F, 0x98}), "?", "four-byte form cut short reads as three-byte form"},
        {bytes({0x80, 0x41, 0x42, 0x43}), "BC", "a stray following byte leads a three-byte form: U+0042"},
        {bytes({0xE4, 0xB8}), bytes({0xD2, 0xBB}), "three-byte form cut short is filled with zero bits: U+4E00"},
        {bytes({0x41, 0xC3}), "A?", "two-byte form cut short: U+00C0, not in the code page"},
        {bytes({0xED, 0xA0, 0x80, 0x41}), "?A", "a lone surrogate is not held"},
        {bytes({0xE4, 0xB8, 0xAD, 0x7C, 0xE6, 0x96, 0x87}), bytes({0xD6, 0xD0, 0x7C, 0xCE, 0xC4}), "text with |"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hex(Utf8ToCodePage(c.input, 936)), hex(c.expected)) << c.what;
    // An unknown code page number gives an empty string rather than a fallback.
    EXPECT_EQ(Utf8ToCodePage("abc", 12345), "") << "unknown code page";
}

// Only 0 to 9 and uppercase A to F add their value. Any other character counts as zero but still
// shifts, so "4e" is 0x40, or 64, and "G1" is 1. The result is the low 32 bits read as signed.
// "FFFFFFFF" is -1, and in "123456789" the leading 1 is shifted out, leaving 0x23456789.
TEST(HexToInt, Cases) {
    const std::pair<const char*, std::int32_t> cases[] = {
        {"4E", 78},
        {"2D", 45},
        {"4e", 64},
        {"", 0},
        {"G1", 1},
        {"FFFFFFFF", -1},
        {"7FFFFFFF", 2147483647},
        {"100000000", 0},
        {"123456789", 0x23456789},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(HexToInt(in), out) << in;
}

// The input is read as UTF-16 code units of four hex digits each, and "4E2D0041" gives two
// characters in a row. Three digits, an empty input and U+0000 all give nothing, and U+0E01 gives
// ?.
TEST(HexCodeUnitToAnsi, Cases) {
    const BytesCase cases[] = {
        {"4E2D", bytes({0xD6, 0xD0}), ""},
        {"4E00", bytes({0xD2, 0xBB}), ""},
        {"0041", "A", ""},
        {"4E2D0041", bytes({0xD6, 0xD0, 0x41}), ""},
        {"0000", "", ""},
        {"ABC", "", ""},
        {"", "", ""},
        {"20AC", bytes({0x80}), ""},
        {"0E01", "?", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hex(HexCodeUnitToAnsi(c.input)), hex(c.expected)) << c.input;
}

// The grammar these cases fix has several parts. Leading spaces are allowed, but trailing spaces
// and tabs are not. One optional sign comes next. Then come decimal digits, or $, x or 0x followed
// by at least one hex digit. Decimal stays within -2147483648 to 2147483647, while hex reaches
// FFFFFFFF.
TEST(IsInteger, Grammar) {
    const std::pair<const char*, bool> cases[] = {
        {" 12", true},          {"12 ", false},  {"", false},          {"-", false},          {"x1F", true},
        {"0x1f", true},         {"$", false},    {"2147483647", true}, {"2147483648", false}, {"-2147483648", true},
        {"-2147483649", false}, {"+7", true},    {"$FFFFFFFF", true},  {"$100000000", false}, {"0X", false},
        {"-$10", true},         {"12a", false},  {"\t12", false},      {"+-1", false},        {"0", true},
        {"  ", false},          {"20013", true}, {"1 2", false},       {"0x", false},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(IsInteger(in), out) << "'" << in << "'";
}

// The accepted forms match IsInteger's cases: a leading space, x and $ prefixes and a negative
// value are allowed, but a trailing space is not. When two openers come before one semicolon, only
// the later one is tried, so "&#1&#2;" keeps "&#1" and decodes 2 to the byte 0x02. A zero byte is
// copied through rather than ending the text.
TEST(DecodeNumericEntities, Cases) {
    const BytesCase cases[] = {
        {"a&#20013;b", "a" + bytes({0xD6, 0xD0}) + "b", ""},
        {"&#x4E2D;", bytes({0xD6, 0xD0}), ""},
        {"&#65;&#66;", "AB", ""},
        {"x&#abc;y", "x&#abc;y", ""},
        {"&#20013", "&#20013", "no semicolon"},
        {"&#abc &#20013;", "&#abc " + bytes({0xD6, 0xD0}), ""},
        {"&#&#65;", "&#A", ""},
        {"&#65536;", "", "five hex digits give nothing"},
        {"&#0;", "", ""},
        {"", "", ""},
        {"plain text", "plain text", ""},
        {"&#65;", "A", "reference alone"},
        {"end&#", "end&#", "reference opener at the end"},
        {"&#;", "&#;", "empty reference"},
        {"&# 65;", "A", "leading space is allowed"},
        {"&#65 ;", "&#65 ;", "trailing space is not"},
        {"&#-1;", "??", "a negative value gives eight digits"},
        {"&#$4E2D;x", bytes({0xD6, 0xD0}) + "x", ""},
        {std::string("a\0&#65;", 7), std::string("a\0A", 3), "zero bytes pass through"},
        {"&#&#&#x;&#66;", "&#&#&#x;B", "one semicolon ends no reference, the next its own"},
        {"a&#b;c&#65;", "a&#b;cA", "a semicolon behind the reference is not reused"},
        {"&#1&#2;", "&#1\x02", "the semicolon ahead belongs to the later reference"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hex(DecodeNumericEntities(c.input)), hex(c.expected)) << c.input << " " << c.what;
}

// Splitting works byte by byte. A trailing separator gives an empty last piece, and an empty input
// gives one empty piece.
TEST(SplitString, Pieces) {
    using V = std::vector<std::string>;
    const std::pair<std::string, V> cases[] = {
        {"a|b|", V{"a", "b", ""}},
        {"|", V{"", ""}},
        {"abc", V{"abc"}},
        {"", V{""}},
        {"admin5|http://x/2009-05-02.shtml|1", V{"admin5", "http://x/2009-05-02.shtml", "1"}},
        // 0x7C as the second byte of a double-byte character still splits.
        {bytes({0x81, 0x7C, 0x41}), V{bytes({0x81}), "A"}},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(SplitString(in, '|'), out) << in;
}

// Zero bytes are trimmed like spaces and control characters, and an all-space input trims to
// empty.
TEST(Trimmed, RemovesControlBytesAndSpaces) {
    EXPECT_EQ(Trimmed(" \t admin5 \r\n"), "admin5");
    // The three-byte string needs the explicit length, since a literal would stop at its first
    // zero byte.
    EXPECT_EQ(Trimmed(std::string("\0a\0", 3)), "a");
    EXPECT_EQ(Trimmed("   "), "");
}
