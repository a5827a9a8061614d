#pragma once

#include <span>
#include <string>
#include <string_view>

class QDate;

namespace velmora::extract {

/// Everything that makes one kind of source: the key a catalogue row names it by,
/// how its listing address is formed for a day, the patterns that cut its page into
/// items, the prefix its links need, and the row a fresh catalogue gets for it.
/// Adding a kind is one entry in the table of source_kinds.cpp.
struct SourceKind {
    /// How the page is read: cut by the patterns below, or parsed as an RSS/Atom feed.
    enum class Format { Listing, Feed };

    std::string_view key;
    /// Group 1 of each pattern is the piece; the others search inside one item.
    std::string_view itemPattern;
    std::string_view datePattern;
    std::string_view linkPattern;
    std::string_view titlePattern;
    /// Put before every found link; "" when the page lists whole addresses.
    std::string_view linkPrefix;
    /// The catalogue's pr_url with the day appended the way this site expects.
    std::string (*listingAddress)(std::string_view catalogueUrl, const QDate& day);
    /// The catalogue row of a fresh installation; "" for a kind a fresh catalogue
    /// has no row of.
    std::string_view defaultListing;
    bool defaultUtf8;
    Format format = Format::Listing;
};

/// Every known kind, in the order a fresh catalogue lists them.
std::span<const SourceKind> SourceKinds();

/// The kind a catalogue key names, compared exactly once the key is trimmed;
/// nullptr for a key no kind serves.
const SourceKind* FindSourceKind(std::string_view key);

} // namespace velmora::extract
