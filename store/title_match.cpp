#include "store/title_match.h"

#include <sqlite3.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace velmora::store {
namespace {

// Bytes that are no UTF-8 become values no character has, so they match only the
// very same bytes.
constexpr char32_t kStrayByte = 0x80000000u;

// One element of a decoded text: a character, or a stray byte (kStrayByte | byte),
// and how many bytes it took.
struct Element {
    char32_t c;
    int length;
};

Element decodeAt(const unsigned char* p, const unsigned char* end) {
    const unsigned char b = *p;
    if (b < 0x80)
        return {b, 1};
    int length = b >= 0xF0 && b < 0xF8 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
    char32_t c = length == 4 ? b & 0x07u : length == 3 ? b & 0x0Fu : b & 0x1Fu;
    for (int i = 1; i < length; ++i) {
        if (p + i >= end || (p[i] & 0xC0) != 0x80)
            return {kStrayByte | b, 1};
        c = (c << 6) | (p[i] & 0x3Fu);
    }
    if (length == 0 || c > 0x10FFFF)
        return {kStrayByte | b, 1};
    return {c, length};
}

// The characters of the first plane that case folding changes, asked of ICU once:
// most titles are Chinese, and no Chinese character has a case.
class FoldingMap {
public:
    FoldingMap() {
        for (UChar32 c = 0; c < 0x10000; ++c)
            m_changes[static_cast<size_t>(c)] = u_foldCase(c, U_FOLD_CASE_DEFAULT) != c;
        // The first two bytes of a character written in three, from lead byte E1 on,
        // name a block of 64 characters written in that way only; where folding changes
        // none of them, a character of the block is stepped over unread. E0 also starts
        // overlong forms, so none of its blocks is among them.
        for (char32_t block = 0x1000 >> 6; block < (0x10000 >> 6); ++block) {
            bool caseless = true;
            for (char32_t c = block << 6; c < (block + 1) << 6; ++c)
                caseless = caseless && !m_changes[c];
            m_caselessBlock[block] = caseless;
        }
    }
    bool mayChange(char32_t c) const { return c >= 0x10000 || m_changes[c]; }
    /// Whether the three bytes at p are a character folding leaves as it is.
    bool caselessAt(const unsigned char* p) const {
        return p[0] >= 0xE1 && p[0] <= 0xEF && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80 &&
               m_caselessBlock[((p[0] & 0x0Fu) << 6) | (p[1] & 0x3Fu)];
    }

private:
    std::bitset<0x10000> m_changes;
    std::bitset<(0x10000 >> 6)> m_caselessBlock;
};

const FoldingMap& foldingMap() {
    static const FoldingMap map;
    return map;
}

char32_t fold(char32_t c) {
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
    if (c >= kStrayByte)
        return c;
    return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

// Appends the folded characters of a UTF-8 text.
void foldInto(std::string_view text, std::vector<char32_t>& out) {
    out.clear();
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const Element e = decodeAt(p, end);
        out.push_back(fold(e.c));
        p += e.length;
    }
}

void appendUtf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

constexpr std::array<unsigned char, 256> kAsciiLower = [] {
    std::array<unsigned char, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[static_cast<size_t>(i)] = static_cast<unsigned char>(i >= 'A' && i <= 'Z' ? i + ('a' - 'A') : i);
    return t;
}();

// A text folded character by character and written out again as UTF-8 in its
// shortest form, stray bytes kept as they are. Every character's bytes start with
// a byte no stray continuation byte can be, so a needle free of stray bytes is found
// among these bytes exactly where its characters are found among the characters.
// Most titles come out unchanged: they are then only read, never copied.
std::string_view foldedBytes(std::string_view text, std::string& buffer) {
    const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = begin + text.size();
    const FoldingMap& map = foldingMap();
    const unsigned char* p = begin;
    bool copying = false;
    while (p < end) {
        const unsigned char b = *p;
        if (b < 0x80) {
            const unsigned char lower = kAsciiLower[b];
            if (copying)
                buffer += static_cast<char>(lower);
            else if (lower != b) {
                buffer.assign(text.data(), static_cast<size_t>(p - begin));
                buffer += static_cast<char>(lower);
                copying = true;
            }
            ++p;
            continue;
        }
        if (end - p >= 3 && map.caselessAt(p)) {
            if (copying)
                buffer.append(reinterpret_cast<const char*>(p), 3);
            p += 3;
            continue;
        }
        const Element e = decodeAt(p, end);
        if (e.c >= kStrayByte) {
            if (copying)
                buffer += static_cast<char>(b);
            ++p;
            continue;
        }
        const int shortest = e.c < 0x80 ? 1 : e.c < 0x800 ? 2 : e.c < 0x10000 ? 3 : 4;
        if (!copying && (map.mayChange(e.c) || shortest != e.length)) {
            buffer.assign(text.data(), static_cast<size_t>(p - begin));
            copying = true;
        }
        if (copying)
            appendUtf8(map.mayChange(e.c) ? fold(e.c) : e.c, buffer);
        p += e.length;
    }
    return copying ? std::string_view(buffer) : text;
}

// What a search looks for, prepared once per statement.
struct Needle {
    explicit Needle(std::string_view text) {
        const auto* p = reinterpret_cast<const unsigned char*>(text.data());
        const auto* end = p + text.size();
        while (p < end) {
            const Element e = decodeAt(p, end);
            if (e.c >= kStrayByte)
                hasStrayBytes = true;
            p += e.length;
        }
        if (hasStrayBytes) {
            foldInto(text, characters);
        } else {
            std::string buffer;
            bytes = std::string(foldedBytes(text, buffer));
        }
    }

    bool heldBy(std::string_view title) const {
        if (hasStrayBytes) {
            // A stray byte in the needle may stand inside a character of the title:
            // only the characters themselves tell.
            thread_local std::vector<char32_t> folded;
            foldInto(title, folded);
            return std::search(folded.begin(), folded.end(), characters.begin(), characters.end()) != folded.end();
        }
        if (bytes.empty())
            return !title.empty(); // held by every title but the empty one, as among characters

        thread_local std::string buffer;
        const std::string_view folded = foldedBytes(title, buffer);
        return folded.size() >= bytes.size() &&
               memmem(folded.data(), folded.size(), bytes.data(), bytes.size()) != nullptr;
    }

    bool hasStrayBytes = false;
    std::string bytes;
    std::vector<char32_t> characters;
};

std::string_view textArg(sqlite3_value* v) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return p ? std::string_view(p, static_cast<size_t>(sqlite3_value_bytes(v))) : std::string_view();
}

// The searched text is the same for every row of a statement: prepared once and kept
// with the statement.
void titleHoldsFunc(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    auto* needle = static_cast<Needle*>(sqlite3_get_auxdata(ctx, 1));
    if (!needle) {
        sqlite3_set_auxdata(ctx, 1, new Needle(textArg(argv[1])), [](void* p) { delete static_cast<Needle*>(p); });
        // SQLite may drop the value at once; it is then looked up again.
        needle = static_cast<Needle*>(sqlite3_get_auxdata(ctx, 1));
        if (!needle) {
            sqlite3_result_int(ctx, TitleHolds(textArg(argv[0]), textArg(argv[1])));
            return;
        }
    }
    sqlite3_result_int(ctx, needle->heldBy(textArg(argv[0])));
}

} // namespace

bool TitleHolds(std::string_view title, std::string_view text) { return Needle(text).heldBy(title); }

bool TitleHoldsByCharacters(std::string_view title, std::string_view text) {
    std::vector<char32_t> t, n;
    foldInto(title, t);
    foldInto(text, n);
    return std::search(t.begin(), t.end(), n.begin(), n.end()) != t.end();
}

int registerTitleMatch(sqlite3* db) {
    return sqlite3_create_function(db, "titleholds", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                   titleHoldsFunc, nullptr, nullptr);
}

} // namespace velmora::store
