/*
 * Holds the fixed table of source kinds and finds a kind by its catalogue key. Each listing kind
 * pairs regular expressions with an address builder. The expressions cut a page into items and
 * then each item into date, link and title. The builder appends the day to the catalogue's address
 * in the form that site expects. The feed kind leaves the patterns empty and uses the address
 * unchanged. FindSourceKind returns pointers into the static table, so they stay valid for the
 * whole run.
 */
#include "extract/source_kinds.h"

#include "extract/text_helpers.h"

#include <QDate>

#include <array>

namespace velmora::extract {
namespace {

// Month and day always take two digits here; plain below writes them without leading zeros, the
// form the third kind's postdate parameter takes.
std::string padded(const QDate& day) { return day.toString(QStringLiteral("yyyy-MM-dd")).toStdString(); }
std::string plain(const QDate& day) { return day.toString(QStringLiteral("yyyy-M-d")).toStdString(); }

const std::array<SourceKind, 4> kKinds{{
    {
        .key = "admin5",
        .itemPattern = R"re(<span class="date">(.*?)</li>)re",
        .datePattern = R"re(<span class="date">(.*?)</span>)re",
        .linkPattern = R"re(<a href="(.*?)")re",
        .titlePattern = R"re(target="_blank">(.*?)</a>)re",
        .linkPrefix = "http://www.admin5.com/",
        .listingAddress = [](std::string_view url,
                             const QDate& day) { return std::string(url) + padded(day) + ".shtml"; },
        .defaultListing = "http://www.admin5.com/news/",
        .defaultUtf8 = false,
    },
    {
        .key = "chinaz",
        .itemPattern = R"re(<span>\(<!--(.*?)</li>)re",
        .datePattern = R"re(-->(.*?)\))re",
        .linkPattern = R"re(<a href="(.*?)")re",
        .titlePattern = R"re(target=_blank>(.*?)</a>)re",
        .linkPrefix = "",
        .listingAddress = [](std::string_view url,
                             const QDate& day) { return std::string(url) + "?date=" + padded(day); },
        .defaultListing = "http://www.chinaz.com/news/",
        .defaultUtf8 = true,
    },
    {
        .key = "jz123",
        .itemPattern = R"re(<li><a href="/(.*?)</li>)re",
        .datePattern = R"re(</a>(.*?)</li>)re",
        .linkPattern = R"re(<a href="(.*?)")re",
        .titlePattern = R"re(">(.*?)</a>)re",
        .linkPrefix = "http://www.jz123.cn",
        .listingAddress = [](std::string_view url,
                             const QDate& day) { return std::string(url) + "?postdate=" + plain(day); },
        .defaultListing = "http://www.jz123.cn/news/",
        .defaultUtf8 = false,
    },
    {
        // A feed lists its own entries of many days; the run keeps those of its day.
        .key = "rss",
        .itemPattern = "",
        .datePattern = "",
        .linkPattern = "",
        .titlePattern = "",
        .linkPrefix = "",
        .listingAddress = [](std::string_view url, const QDate&) { return std::string(url); },
        .defaultListing = "",
        .defaultUtf8 = true,
        .format = SourceKind::Format::Feed,
    },
}};

} // namespace

// The span views the static array, so it never dangles.
std::span<const SourceKind> SourceKinds() { return kKinds; }

const SourceKind* FindSourceKind(std::string_view key) {
    // Trimming first lets a key with stray spaces or line breaks still match; the comparison after
    // it is exact and case-sensitive.
    key = Trimmed(key);
    for (const SourceKind& kind : kKinds)
        if (kind.key == key)
            return &kind;
    return nullptr;
}

} // namespace velmora::extract
