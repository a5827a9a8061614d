#include "extract/page_encoding.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <cctype>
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

std::string DecodeToUtf8(std::string_view body, std::string_view charset) {
    std::string name = charset.empty() ? std::string("UTF-8") : std::string(charset);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterCloser> conv(ucnv_open(name.c_str(), &status));
    if (U_FAILURE(status) || !conv) {
        status = U_ZERO_ERROR;
        conv.reset(ucnv_open("UTF-8", &status));
        if (U_FAILURE(status) || !conv)
            return {};
    }
    // Invalid input becomes U+FFFD rather than vanishing, so a broken byte shows.
    status = U_ZERO_ERROR;
    ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
    std::unique_ptr<UConverter, ConverterCloser> utf8(ucnv_open("UTF-8", &status));
    if (U_FAILURE(status) || !utf8)
        return {};
    // Straight to UTF-8 through ICU's own pivot, into a buffer no charset outgrows
    // (two UTF-16 units per byte, three bytes per unit) that is never filled with
    // zeros first: for a page of a megabyte that would touch six megabytes for nothing.
    const std::size_t capacity = body.size() * 6 + 16;
    const std::unique_ptr<char[]> buffer(new char[capacity]);
    char* target = buffer.get();
    const char* source = body.data();
    ucnv_convertEx(utf8.get(), conv.get(), &target, buffer.get() + capacity, &source, body.data() + body.size(),
                   nullptr, nullptr, nullptr, nullptr, true, true, &status);
    if (U_FAILURE(status))
        return {};
    std::string out(buffer.get(), target);
    if (out.starts_with("\xEF\xBB\xBF"))
        out.erase(0, 3);
    return out;
}

} // namespace velmora::extract
