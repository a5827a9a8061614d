// libFuzzer target for the feed parser: whatever a server sends as a feed, no crash,
// no sanitizer report, never more items than entries, and every kept date in the
// stored form on the day asked for.
#include "extract/codepage.h"
#include "extract/feed.h"

#include <cstdlib>
#include <string_view>

using namespace velmora::extract;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view document(reinterpret_cast<const char*>(data), size);
    const DateReference reference{QDate(2009, 5, 2), QDateTime(QDate(2009, 5, 2), QTime(12, 0))};
    const Extraction e = ParseFeed(document, "http://s.cn/news/feed.xml", reference);
    if (e.items.size() > static_cast<size_t>(e.listed))
        std::abort();
    for (const NewsItem& item : e.items) {
        if (!item.date.empty() && !item.date.starts_with("2009-05-02"))
            std::abort();
        // A feed's items are UTF-8 text; the store takes them as they are.
        if (!item.unicode)
            std::abort();
    }
    return 0;
}
