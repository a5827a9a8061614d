#include "store/title_match.h"

#include <sqlite3.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace velmora::store {
namespace {

// Bytes that are no UTF-8 become values no character has, so they match only the
// very same bytes.
constexpr char32_t kStrayByte = 0x80000000u;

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
        const unsigned char b = *p;
        if (b < 0x80) {
            out.push_back(fold(b));
            ++p;
            continue;
        }
        int length = b >= 0xF0 && b < 0xF8 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
        char32_t c = length == 4 ? b & 0x07u : length == 3 ? b & 0x0Fu : b & 0x1Fu;
        for (int i = 1; i < length; ++i) {
            if (p + i >= end || (p[i] & 0xC0) != 0x80) {
                length = 0;
                break;
            }
            c = (c << 6) | (p[i] & 0x3Fu);
        }
        if (length == 0 || c > 0x10FFFF) {
            out.push_back(kStrayByte | b);
            ++p;
            continue;
        }
        out.push_back(fold(c));
        p += length;
    }
}

bool holds(const std::vector<char32_t>& title, const std::vector<char32_t>& text) {
    return std::search(title.begin(), title.end(), text.begin(), text.end()) != title.end();
}

std::string_view textArg(sqlite3_value* v) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return p ? std::string_view(p, static_cast<size_t>(sqlite3_value_bytes(v))) : std::string_view();
}

// The searched text is the same for every row of a statement: folded once and kept
// with the statement.
void titleHoldsFunc(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    auto* needle = static_cast<std::vector<char32_t>*>(sqlite3_get_auxdata(ctx, 1));
    if (!needle) {
        auto fresh = std::make_unique<std::vector<char32_t>>();
        foldInto(textArg(argv[1]), *fresh);
        sqlite3_set_auxdata(ctx, 1, fresh.release(), [](void* p) { delete static_cast<std::vector<char32_t>*>(p); });
        // SQLite may drop the value at once; it is then looked up again.
        needle = static_cast<std::vector<char32_t>*>(sqlite3_get_auxdata(ctx, 1));
        if (!needle) {
            sqlite3_result_int(ctx, TitleHolds(textArg(argv[0]), textArg(argv[1])));
            return;
        }
    }
    thread_local std::vector<char32_t> title;
    foldInto(textArg(argv[0]), title);
    sqlite3_result_int(ctx, holds(title, *needle));
}

} // namespace

bool TitleHolds(std::string_view title, std::string_view text) {
    std::vector<char32_t> t, n;
    foldInto(title, t);
    foldInto(text, n);
    return holds(t, n);
}

int registerTitleMatch(sqlite3* db) {
    return sqlite3_create_function(db, "titleholds", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                   titleHoldsFunc, nullptr, nullptr);
}

} // namespace velmora::store
