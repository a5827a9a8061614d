/*
 * Converts UTF-8 text and numeric character references to Windows code pages, and supplies small
 * integer, hex and splitting parsers. The conversion uses one table per code page that maps every
 * UTF-16 code unit to at most two bytes. tableFor builds each table once from ICU under a mutex
 * and hands out read-only pointers. Code page 936 is also cached in an atomic, so
 * DecodeNumericEntities and HexCodeUnitToAnsi skip the lock on every call. Utf8ToCodePage walks
 * the bytes itself and composes nonspacing marks with the previous character through ICU's NFC
 * data before looking each unit up.
 */
#include "extract/text_helpers.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unorm2.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace velmora::extract {
namespace {

constexpr char kDefaultChar = '?';
constexpr std::uint32_t kBeyondBmp = 0x10000; // any character outside the BMP

// What one UTF-16 code unit becomes in a code page. Built once per code page from
// ICU and read-only afterwards, so every thread shares it without locking.
struct Entry {
    unsigned char bytes[2];
    unsigned char length;
    bool nonspacing;
};
using CodePageTable = std::array<Entry, 0x10000>;

// Every entry starts as one '?' byte and keeps it in three cases: surrogates, units the converter
// cannot map, and mappings longer than two bytes. The stop callback makes an unmappable unit fail
// instead of being substituted, and with fallbacks off no best-fit byte stands in. A converter
// that cannot be opened gives nullptr.
std::unique_ptr<CodePageTable> buildTable(int codePage) {
    UErrorCode status = U_ZERO_ERROR;
    const std::string name = "windows-" + std::to_string(codePage);
    UConverter* cnv = ucnv_open(name.c_str(), &status);
    if (U_FAILURE(status))
        return nullptr;
    ucnv_setFromUCallBack(cnv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFallback(cnv, false);
    auto table = std::make_unique<CodePageTable>();
    for (std::uint32_t u = 0; u < 0x10000; ++u) {
        Entry& e = (*table)[u];
        e.nonspacing = u_charType(static_cast<UChar32>(u)) == U_NON_SPACING_MARK;
        e.bytes[0] = kDefaultChar;
        e.bytes[1] = 0;
        e.length = 1;
        if (u >= 0xD800 && u <= 0xDFFF)
            continue;
        const UChar in = static_cast<UChar>(u);
        char out[8];
        status = U_ZERO_ERROR;
        // Reset before each unit so no state from the previous conversion carries into this one.
        ucnv_resetFromUnicode(cnv);
        const int32_t n = ucnv_fromUChars(cnv, out, sizeof out, &in, 1, &status);
        if (U_SUCCESS(status) && n >= 1 && n <= 2) {
            e.bytes[0] = static_cast<unsigned char>(out[0]);
            e.bytes[1] = n == 2 ? static_cast<unsigned char>(out[1]) : 0;
            e.length = static_cast<unsigned char>(n);
        }
    }
    ucnv_close(cnv);
    return table;
}

// A failed build is stored as nullptr too, so an unknown code page is tried once and then answered
// from the map.
const CodePageTable* tableFor(int codePage) {
    static std::mutex mutex;
    static std::map<int, std::unique_ptr<CodePageTable>> tables;
    static std::atomic<const CodePageTable*> cp936{nullptr};
    if (codePage == 936)
        if (const CodePageTable* t = cp936.load(std::memory_order_acquire))
            return t;
    std::lock_guard lock(mutex);
    auto it = tables.find(codePage);
    if (it == tables.end())
        it = tables.emplace(codePage, buildTable(codePage)).first;
    if (codePage == 936)
        cp936.store(it->second.get(), std::memory_order_release);
    return it->second.get();
}

const UNormalizer2* composer() {
    // Looked up once; on failure nfc is nullptr, and Utf8ToCodePage then drops every nonspacing
    // mark instead of composing it.
    static const UNormalizer2* nfc = [] {
        UErrorCode status = U_ZERO_ERROR;
        const UNormalizer2* n = unorm2_getNFCInstance(&status);
        return U_SUCCESS(status) ? n : nullptr;
    }();
    return nfc;
}

void appendUnit(std::string& out, const CodePageTable& table, std::uint32_t unit) {
    if (unit > 0xFFFF) {
        out += kDefaultChar;
        return;
    }
    const Entry& e = table[unit];
    out.append(reinterpret_cast<const char*>(e.bytes), e.length);
}

bool isHighSurrogate(std::uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(std::uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
bool isContinuation(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

// Value of a decimal or hex integer text, by the rules of IsInteger.
bool parseInteger(std::string_view s, std::int32_t& value) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    bool hex = false;
    if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    if (i >= s.size())
        return false;
    std::uint64_t v = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        v = v * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
        // Checked after every digit, so the 64-bit sum can never overflow however long the text.
        if (v > 0xFFFFFFFFull)
            return false;
    }
    if (hex) {
        std::uint32_t bits = static_cast<std::uint32_t>(v);
        if (negative)
            bits = 0u - bits;
        value = static_cast<std::int32_t>(bits);
        return true;
    }
    if (negative ? v > 2147483648ull : v > 2147483647ull)
        return false;
    value = static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v));
    return true;
}

void appendHexCodeUnits(std::string& out, std::string_view hex) {
    if (hex.size() % 4 != 0)
        return;
    const CodePageTable* table = tableFor(936);
    if (!table)
        return;
    for (size_t i = 0; i < hex.size(); i += 4) {
        // Each unit is two pairs of hex digits: "4E2D" gives 0x4E * 256 + 0x2D = 0x4E2D.
        // Lower-case digits count as 0 in HexToInt.
        const auto unit = static_cast<std::uint32_t>(HexToInt(hex.substr(i, 2)) * 256 + HexToInt(hex.substr(i + 2, 2)));
        if (unit != 0)
            appendUnit(out, *table, unit & 0xFFFF);
    }
}

} // namespace

// The walk is deliberately lenient: following bytes are not checked, a stray
// following byte leads a three-byte form, and a form cut short by the end is filled
// with zero bits. Only a well-formed four-byte form is read as the one character
// it is, so an emoji cannot swallow the markup after it.
std::string Utf8ToCodePage(std::string_view source, int codePage) {
    std::string out;
    const CodePageTable* table = tableFor(codePage);
    if (!table || source.empty())
        return out;
    // Every character read from at least one byte gives at most two bytes.
    out.resize(source.size() * 2 + 2);
    char* o = out.data();
    // put always writes two bytes but advances only by the entry's length, so the two spare bytes
    // keep its last write inside the buffer.
    auto put = [&](std::uint32_t unit) {
        if (unit > 0xFFFF) {
            *o++ = kDefaultChar;
            return;
        }
        const Entry& e = (*table)[unit];
        o[0] = static_cast<char>(e.bytes[0]);
        o[1] = static_cast<char>(e.bytes[1]);
        o += e.length;
    };
    const auto* s = reinterpret_cast<const unsigned char*>(source.data());
    const size_t n = source.size();
    auto at = [&](size_t k) -> std::uint32_t { return k < n ? s[k] : 0u; };
    const UNormalizer2* nfc = composer();

    // The last character is held back until the next is known, since a combining
    // mark after it may compose with it.
    bool haveBase = false;
    std::uint32_t base = 0;
    size_t i = 0;
    while (i < n) {
        const std::uint32_t b = s[i];
        std::uint32_t unit;
        // An ASCII run is copied in one step except its last byte, which becomes the held base.
        // For example, "cafe" followed by U+0301 copies "caf" and holds 'e', and the mark then
        // turns it into U+00E9.
        if (b < 0x80) {
            if (b == 0)
                break;
            size_t j = i + 1;
            while (j < n && s[j] < 0x80 && s[j] != 0)
                ++j;
            if (haveBase)
                put(base);
            std::memcpy(o, s + i, j - i - 1);
            o += j - i - 1;
            base = s[j - 1];
            haveBase = true;
            i = j;
            continue;
        }
        // A two-byte lead takes its following byte's low six bits without checking them; a lead at
        // the very end reads 0 there through at.
        if (b >= 0xC0 && b <= 0xDF) {
            unit = ((b & 0x1F) << 6) | (at(i + 1) & 0x3F);
            i += 2;
        } else if (b >= 0xF0 && b <= 0xF4 && i + 3 < n && isContinuation(s[i + 1]) && isContinuation(s[i + 2]) &&
                   isContinuation(s[i + 3])) {
            unit = kBeyondBmp;
            i += 4;
        } else {
            unit = (((b & 0x0F) << 12) | ((at(i + 1) & 0x3F) << 6) | (at(i + 2) & 0x3F)) & 0xFFFF;
            i += 3;
        }
        // An overlong form such as C0 80 decodes to 0 and ends the text like a literal zero byte.
        if (unit == 0)
            break;
        if (unit <= 0xFFFF && (*table)[unit].nonspacing) {
            if (haveBase && base <= 0xFFFF && nfc) {
                // composePair gives a negative value when the pair has no precomposed form; the
                // base then stays as it was and the mark is dropped.
                const UChar32 c = unorm2_composePair(nfc, static_cast<UChar32>(base), static_cast<UChar32>(unit));
                if (c >= 0 && c <= 0xFFFF)
                    base = static_cast<std::uint32_t>(c);
            }
            continue; // composed into the base, or dropped
        }
        // A surrogate pair written as two three-byte forms becomes one character beyond the BMP,
        // written as a single '?'.
        if (haveBase && isHighSurrogate(base) && isLowSurrogate(unit)) {
            base = kBeyondBmp;
            continue;
        }
        if (haveBase)
            put(base);
        base = unit;
        haveBase = true;
    }
    if (haveBase)
        put(base);
    out.resize(static_cast<size_t>(o - out.data()));
    return out;
}

// Digits are read right to left with a weight of 16 per place, so "1F" gives 15 + 1 * 16 = 31; sum
// and weight both wrap at 32 bits past eight digits.
std::int32_t HexToInt(std::string_view digits) {
    std::uint32_t sum = 0;
    std::uint32_t weight = 1;
    for (size_t k = digits.size(); k-- > 0;) {
        const char c = digits[k];
        std::uint32_t value = 0;
        if (c >= '0' && c <= '9')
            value = static_cast<std::uint32_t>(c - '0');
        else if (c >= 'A' && c <= 'F')
            value = static_cast<std::uint32_t>(c - 'A' + 10);
        sum += value * weight;
        weight *= 16;
    }
    return static_cast<std::int32_t>(sum);
}

std::string HexCodeUnitToAnsi(std::string_view hex) {
    std::string out;
    appendHexCodeUnits(out, hex);
    return out;
}

bool IsInteger(std::string_view text) {
    std::int32_t ignored;
    return parseInteger(text, ignored);
}

std::string DecodeNumericEntities(std::string_view text) {
    size_t amp = text.find("&#");
    if (amp == std::string_view::npos)
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    out.append(text.substr(0, amp));
    // The ";" ahead is found once and kept until a reference passes it: looking for it
    // again from every "&#" would read to the end of a page of "&#" without ";" once
    // per reference.
    size_t semi = 0;
    bool semiKnown = false;
    while (amp != std::string_view::npos) {
        // The cached ";" is searched again only when the reference now starts past it. For
        // "&#a&#66;" the ";" is found once: "a&#66" fails to parse, and the next "&#" still sees
        // the same ";" ahead and gives 'B'.
        if (!semiKnown || (semi != std::string_view::npos && semi < amp + 2)) {
            semi = text.find(';', amp + 2);
            semiKnown = true;
        }
        if (semi == std::string_view::npos) {
            // No ";" ahead: nothing from here on can be a reference.
            out.append(text.substr(amp));
            break;
        }
        std::int32_t value;
        if (semi != std::string_view::npos && parseInteger(text.substr(amp + 2, semi - amp - 2), value)) {
            char hex[16];
            // The value is written as at least four upper-case hex digits. 65 gives "0041", one
            // unit, the byte 'A'. 0x12345678 gives two units. 0x10000 gives five digits, which is
            // not a multiple of four, so nothing is appended.
            const int len = std::snprintf(hex, sizeof hex, "%04X", static_cast<std::uint32_t>(value));
            appendHexCodeUnits(out, std::string_view(hex, static_cast<size_t>(len)));
            // Text between this reference and the next "&#" goes through unchanged.
            const size_t next = text.find("&#", semi + 1);
            out.append(
                text.substr(semi + 1, next == std::string_view::npos ? std::string_view::npos : next - semi - 1));
            amp = next;
        } else {
            // Not a reference: keep "&#" and look for the next one from just after "#".
            const size_t next = text.find("&#", amp + 2);
            out.append(text.substr(amp, next == std::string_view::npos ? std::string_view::npos : next - amp));
            amp = next;
        }
    }
    return out;
}

// Empty pieces are kept: "a,,b" gives "a", "", "b", and "" gives one empty piece.
std::vector<std::string> SplitString(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t pos; (pos = text.find(separator, start)) != std::string_view::npos; start = pos + 1)
        pieces.emplace_back(text.substr(start, pos - start));
    pieces.emplace_back(text.substr(start));
    return pieces;
}

} // namespace velmora::extract
