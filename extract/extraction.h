#pragma once

#include "extract/source_kinds.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::extract {

/// One item of a listing page, its fields as the page gives them: code page 936
/// bytes from the built-in kinds, UTF-8 from feeds and listing rules, whose pages
/// may hold any character (unicode says which).
struct NewsItem {
    std::string title;
    std::string link;
    std::string date;
    bool unicode = false;

    /// A field as UTF-8 text, whichever form the item holds.
    std::string text(const std::string& field) const;

    /// "title|link|date", the form the items are shown and compared in; never read
    /// back, since a "|" inside a field would move a boundary.
    std::string ToLine() const;
    bool operator==(const NewsItem&) const = default;
};

/// What the extraction of one page gave.
struct Extraction {
    std::vector<NewsItem> items;
    /// Why the page could not be read to its end: an item that never closes, or a
    /// pattern that ran out of its match limits. The items before it are kept.
    std::string error;
    /// A stop was requested; the items are those read before it.
    bool stopped = false;
    /// Entries the page listed: its items, or for a feed every entry of any day.
    int listed = 0;
};

/// The items of a page, one per item pattern match, matches never overlapping. A
/// field whose pattern fails in an item keeps the previous item's value (empty
/// before the first). The prefix goes before each found link. Time is linear in
/// the page for the kinds of the table (their patterns are literal text around one
/// lazy group); stopRequested is asked between items.
Extraction ExtractItems(std::string_view page, const SourceKind& kind, std::string_view linkPrefix,
                        const std::function<bool()>& stopRequested = {});

} // namespace velmora::extract
