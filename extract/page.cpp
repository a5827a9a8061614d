#include "extract/page.h"

#include "extract/feed.h"
#include "extract/text_helpers.h"

#include <QDate>

#include <cstring>

namespace velmora::extract {

std::string NormaliseLines(std::string_view text) {
    if (const void* zero = std::memchr(text.data(), 0, text.size()))
        text = text.substr(0, static_cast<size_t>(static_cast<const char*>(zero) - text.data()));
    std::string out;
    out.reserve(text.size() + text.size() / 32 + 2);
    // The next CR and the next LF are each looked up with memchr and kept until
    // passed: a search for either of two bytes at once runs a byte at a time.
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    auto next = [end](const char* from, char c) {
        const void* p = std::memchr(from, c, static_cast<size_t>(end - from));
        return p ? static_cast<const char*>(p) : end;
    };
    const char* cr = next(begin, '\r');
    const char* lf = next(begin, '\n');
    const char* start = begin;
    while (start < end) {
        if (cr < start)
            cr = next(start, '\r');
        if (lf < start)
            lf = next(start, '\n');
        const char* stop = cr < lf ? cr : lf;
        out.append(start, static_cast<size_t>(stop - start));
        out += "\r\n";
        if (stop == end)
            break;
        start = stop + ((*stop == '\r' && stop + 1 < end && stop[1] == '\n') ? 2 : 1);
    }
    return out;
}

std::string PageText(std::string body, bool utf8) {
    std::string page = NormaliseLines(body);
    body = std::string(); // a page may be megabytes: hold one copy at a time
    if (utf8) {
        page = NormaliseLines(Utf8ToCodePage(page, 936));
        page = NormaliseLines(DecodeNumericEntities(page));
    }
    return page;
}

Extraction ExtractPage(const SourceKind& kind, std::string body, bool utf8, std::string_view linkPrefix,
                       std::string_view pageUrl, const DateReference& reference,
                       const std::function<bool()>& stopRequested) {
    if (kind.format == SourceKind::Format::Feed)
        return ParseFeed(body, pageUrl, reference);
    return ExtractItems(PageText(std::move(body), utf8), kind, linkPrefix, stopRequested);
}

} // namespace velmora::extract
