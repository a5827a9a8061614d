#pragma once

#include "gather/source_kinds.h"

#include <string>
#include <string_view>
#include <vector>

namespace velmora::gather {

/// Item lines title + "|" + link + "|" + date, one per item pattern match, matches
/// never overlapping. A field whose pattern fails in an item keeps the previous
/// item's value (empty before the first). The prefix goes before each found link.
std::vector<std::string> ExtractItems(std::string_view page, const SourceKind& kind, std::string_view linkPrefix);

} // namespace velmora::gather
