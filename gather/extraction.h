#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora::gather {

/// How one kind of source lists its items: an item pattern, and within an item the
/// patterns of its date, link and title (group 1 of each), plus a link prefix.
struct ExtractionScheme {
    const char* key;
    const char* itemPattern;
    const char* datePattern;
    const char* linkPattern;
    const char* titlePattern;
};

/// The scheme of a source key, compared exactly after trimming; nullptr for a key
/// that none serves.
const ExtractionScheme* SchemeFor(std::string_view sourceKey);

/// Item lines title + "|" + link + "|" + date, one per item pattern match, matches
/// never overlapping. A field whose pattern fails in an item keeps the previous
/// item's value (empty before the first). The prefix goes before each found link.
std::vector<std::string> ExtractItems(std::string_view page, const ExtractionScheme& scheme,
                                      std::string_view linkPrefix);

} // namespace velmora::gather
