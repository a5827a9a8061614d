#include "extract/page_encoding.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

namespace velmora::extract {
namespace {

struct NamedEncoding {
    PageEncoding encoding;
    std::string_view name;
    std::string_view charset;
};
constexpr std::array<NamedEncoding, 5> kEncodings{{
    {PageEncoding::Automatic, "auto", ""},
    {PageEncoding::Utf8, "utf-8", "UTF-8"},
    {PageEncoding::Gbk, "gbk", "GBK"},
    {PageEncoding::Gb18030, "gb18030", "GB18030"},
    {PageEncoding::Big5, "big5", "Big5"},
}};

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The value after "charset=" in a header or a meta tag's content, without quotes.
std::string charsetParameter(std::string_view text) {
    const std::string low = lower(text);
    const auto at = low.find("charset");
    if (at == std::string::npos)
        return {};
    std::size_t i = at + 7;
    while (i < low.size() && isSpace(low[i]))
        ++i;
    if (i >= low.size() || low[i] != '=')
        return {};
    ++i;
    while (i < low.size() && (isSpace(low[i]) || low[i] == '"' || low[i] == '\''))
        ++i;
    std::size_t end = i;
    while (end < low.size() && (std::isalnum(static_cast<unsigned char>(low[end])) || low[end] == '-' ||
                                low[end] == '_' || low[end] == '.' || low[end] == ':'))
        ++end;
    return low.substr(i, end - i);
}

// A page's label as the converter to use. Labels of the GB family are all read as
// GB18030 except GBK itself; everything else goes to the converter's own alias list.
std::string canonical(std::string label) {
    label = lower(label);
    if (label.empty())
        return {};
    if (label == "utf8" || label == "utf-8" || label == "unicode-1-1-utf-8")
        return "UTF-8";
    if (label == "gb2312" || label == "gb_2312-80" || label == "chinese" || label == "csgb2312" ||
        label == "iso-ir-58" || label == "euc-cn" || label == "x-euc-cn" || label == "gb18030" || label == "hz-gb-2312")
        return "GB18030";
    if (label == "gbk" || label == "x-gbk" || label == "cp936" || label == "windows-936" || label == "ms936")
        return "GBK";
    if (label == "big5" || label == "big5-hkscs" || label == "x-x-big5" || label == "cn-big5" || label == "csbig5")
        return "Big5";
    UErrorCode status = U_ZERO_ERROR;
    UConverter* probe = ucnv_open(label.c_str(), &status);
    if (U_FAILURE(status) || !probe)
        return {};
    ucnv_close(probe);
    return label;
}

// The charset a meta tag of the page's head names: <meta charset=...> or
// <meta http-equiv="Content-Type" content="...; charset=...">.
std::string metaCharset(std::string_view body) {
    const std::string head = lower(body.substr(0, 8192));
    std::size_t at = 0;
    while ((at = head.find("<meta", at)) != std::string::npos) {
        const auto end = head.find('>', at);
        const std::string_view tag =
            std::string_view(head).substr(at, end == std::string::npos ? std::string::npos : end - at);
        at += 5;
        if (std::string found = charsetParameter(tag); !found.empty())
            if (std::string name = canonical(found); !name.empty())
                return name;
    }
    return {};
}

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

} // namespace

std::string_view PageEncodingName(PageEncoding encoding) {
    for (const auto& e : kEncodings)
        if (e.encoding == encoding)
            return e.name;
    return "auto";
}

std::optional<PageEncoding> PageEncodingFromName(std::string_view name) {
    const std::string low = lower(name);
    for (const auto& e : kEncodings)
        if (e.name == low)
            return e.encoding;
    if (low.empty())
        return PageEncoding::Automatic;
    return std::nullopt;
}

bool IsValidUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF)
            len = 1;
        else if (c >= 0xE0 && c <= 0xEF) {
            len = 2;
            if (c == 0xE0)
                lo = 0xA0;
            if (c == 0xED)
                hi = 0x9F; // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 3;
            if (c == 0xF0)
                lo = 0x90;
            if (c == 0xF4)
                hi = 0x8F;
        } else
            return false;
        if (i + len >= n)
            return false;
        if (p[i + 1] < lo || p[i + 1] > hi)
            return false;
        for (int k = 2; k <= len; ++k)
            if (p[i + k] < 0x80 || p[i + k] > 0xBF)
                return false;
        i += len + 1;
    }
    return true;
}

std::string DetectCharset(std::string_view body, std::string_view contentType, PageEncoding fixed) {
    for (const auto& e : kEncodings)
        if (fixed != PageEncoding::Automatic && e.encoding == fixed)
            return std::string(e.charset);
    if (body.starts_with("\xEF\xBB\xBF"))
        return "UTF-8";
    if (body.starts_with("\xFF\xFE"))
        return "UTF-16LE";
    if (body.starts_with("\xFE\xFF"))
        return "UTF-16BE";
    if (std::string header = canonical(charsetParameter(contentType)); !header.empty())
        return header;
    if (std::string meta = metaCharset(body); !meta.empty())
        return meta;
    return IsValidUtf8(body) ? "UTF-8" : "GB18030";
}

namespace {

using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// A converter as every decoding uses it: broken input becomes U+FFFD rather than
// vanishing, so a broken byte shows. An unknown charset opens as UTF-8.
Converter openDecoder(std::string_view charset) {
    const std::string name = charset.empty() ? std::string("UTF-8") : std::string(charset);
    UErrorCode status = U_ZERO_ERROR;
    Converter conv(ucnv_open(name.c_str(), &status));
    if (U_FAILURE(status) || !conv) {
        status = U_ZERO_ERROR;
        conv.reset(ucnv_open("UTF-8", &status));
        if (U_FAILURE(status) || !conv)
            return nullptr;
    }
    status = U_ZERO_ERROR;
    ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
    return U_SUCCESS(status) ? std::move(conv) : nullptr;
}

// Converts source to UTF-8 at out[at...], growing out as needed; the new end, or
// nothing when the converter fails.
std::optional<std::size_t> convertWithIcu(UConverter* from, UConverter* utf8, std::string_view source, std::string& out,
                                          std::size_t at) {
    // Three bytes of UTF-8 for one byte of input is the most a charset gives but for
    // the rare table mapping a character to several; those get more room and a retry.
    for (std::size_t room = source.size() * 3 + 16;; room *= 2) {
        if (out.size() < at + room)
            out.resize(std::max(at + room, out.size() + out.size() / 2));
        char* target = out.data() + at;
        const char* cursor = source.data();
        UErrorCode status = U_ZERO_ERROR;
        ucnv_convertEx(utf8, from, &target, out.data() + out.size(), &cursor, source.data() + source.size(), nullptr,
                       nullptr, nullptr, nullptr, true, true, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR)
            continue;
        if (U_FAILURE(status))
            return std::nullopt;
        return static_cast<std::size_t>(target - out.data());
    }
}

// GBK and GB18030 pages are almost all ASCII and two-byte characters. Going through
// the converter's UTF-16 pivot for each of them was the larger part of reading a
// listing page, so those two are read from a table of what the converter itself
// makes of every single byte and every byte pair, and only what the table does not
// hold (broken bytes, GB18030's four-byte forms) goes to the converter, a stretch at
// a time. Neither charset carries state from one character to the next, so a
// stretch decoded on its own reads exactly as it would in the whole page.
class DoubleByteTable {
public:
    explicit DoubleByteTable(const char* charset) {
        Converter conv = openDecoder(charset);
        if (!conv)
            return;
        UChar units[4];
        auto decode = [&](const char* bytes, int32_t length) {
            UErrorCode status = U_ZERO_ERROR;
            const int32_t n = ucnv_toUChars(conv.get(), units, 4, bytes, length, &status);
            return U_SUCCESS(status) ? n : -1;
        };
        for (int b = 0; b < 0x80; ++b) {
            const char byte = static_cast<char>(b);
            m_ascii[b] = decode(&byte, 1) == 1 && units[0] == b;
        }
        for (int lead = 0x81; lead <= 0xFE; ++lead)
            for (int trail = 0x40; trail <= 0xFE; ++trail) {
                const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                // One character for the pair as a whole: neither a substitute nor
                // ASCII, which the pair would give only as two characters.
                if (decode(pair, 2) != 1 || units[0] < 0x80 || units[0] == 0xFFFD || U16_IS_SURROGATE(units[0]))
                    continue;
                Utf8& e = m_pairs[static_cast<std::size_t>(lead << 8 | trail)];
                const UChar u = units[0];
                if (u < 0x800) {
                    e = {2, {static_cast<char>(0xC0 | u >> 6), static_cast<char>(0x80 | (u & 0x3F)), 0}};
                } else {
                    e = {3,
                         {static_cast<char>(0xE0 | u >> 12), static_cast<char>(0x80 | ((u >> 6) & 0x3F)),
                          static_cast<char>(0x80 | (u & 0x3F))}};
                }
            }
        m_ready = true;
    }

    std::string decode(std::string_view body, UConverter* from, UConverter* utf8) const {
        const auto* s = reinterpret_cast<const unsigned char*>(body.data());
        const std::size_t n = body.size();
        // Room for the table's worst case, a pair of bytes as three; the converter's
        // stretches make more room for themselves.
        std::string out(n / 2 * 3 + 16, '\0');
        std::size_t o = 0;
        std::size_t i = 0;
        const Utf8* pairs = m_pairs.data();
        while (i < n) {
            char* to = out.data() + o;
            // Runs of markup and of text are each taken in one go.
            std::size_t j = i;
            while (j < n && s[j] < 0x80 && m_ascii[s[j]])
                *to++ = static_cast<char>(s[j++]);
            while (j + 1 < n && s[j] >= 0x80) {
                const Utf8& e = pairs[static_cast<std::size_t>(s[j] << 8 | s[j + 1])];
                if (e.length == 0)
                    break;
                std::memcpy(to, e.bytes, 3);
                to += e.length;
                j += 2;
            }
            o = static_cast<std::size_t>(to - out.data());
            if (j != i) {
                i = j;
                continue;
            }
            // To the converter up to and including the next byte below 0x30: such a
            // byte never continues a character in either charset, so the converter is
            // back at a character's start after it.
            std::size_t end = i;
            while (end < n && s[end] >= 0x30)
                ++end;
            end = std::min(n, end + 1);
            const auto next = convertWithIcu(from, utf8, body.substr(i, end - i), out, o);
            if (!next)
                return {};
            o = *next;
            i = end;
            // The table's room for what is left.
            if (out.size() < o + (n - i) / 2 * 3 + 16)
                out.resize(o + (n - i) / 2 * 3 + 16);
        }
        out.resize(o);
        return out;
    }

    bool ready() const { return m_ready; }

private:
    struct Utf8 {
        unsigned char length = 0;
        char bytes[3] = {};
    };
    std::array<bool, 0x80> m_ascii{};
    std::vector<Utf8> m_pairs = std::vector<Utf8>(0x10000);
    bool m_ready = false;
};

const DoubleByteTable* tableFor(std::string_view charset) {
    if (charset == "GBK") {
        static const DoubleByteTable gbk("GBK");
        return gbk.ready() ? &gbk : nullptr;
    }
    if (charset == "GB18030") {
        static const DoubleByteTable gb18030("GB18030");
        return gb18030.ready() ? &gb18030 : nullptr;
    }
    return nullptr;
}

} // namespace

std::string DecodeToUtf8(std::string_view body, std::string_view charset) {
    // Most UTF-8 pages are valid throughout, and then there is nothing to convert.
    if ((charset.empty() || charset == "UTF-8") && IsValidUtf8(body)) {
        if (body.starts_with("\xEF\xBB\xBF"))
            body.remove_prefix(3);
        return std::string(body);
    }
    Converter conv = openDecoder(charset);
    UErrorCode status = U_ZERO_ERROR;
    Converter utf8(ucnv_open("UTF-8", &status));
    if (!conv || U_FAILURE(status) || !utf8)
        return {};
    std::string out;
    if (const DoubleByteTable* table = tableFor(charset)) {
        out = table->decode(body, conv.get(), utf8.get());
    } else {
        const auto end = convertWithIcu(conv.get(), utf8.get(), body, out, 0);
        if (!end)
            return {};
        out.resize(*end);
    }
    if (out.starts_with("\xEF\xBB\xBF"))
        out.erase(0, 3);
    return out;
}

} // namespace velmora::extract
