#pragma once

#include "extract/extraction.h"

#include <string>
#include <string_view>
#include <vector>

namespace velmora::store {
class Database;
}

namespace velmora::gather {

/// What a run would do with one item of a page.
enum class StoreVerdict {
    Stored,         ///< stored with its own date
    StoredUndated,  ///< stored with the day listed, its own date blank or unreadable
    NotWebLink,     ///< refused: the link is not an http or https address
    NoDate,         ///< refused: no readable date and no day to file it under
    AlreadyStored,  ///< left out: the news table holds its link (deleted rows included)
    RepeatedOnPage, ///< left out: an item earlier on the page has its link
};

/// One item as a run would store it, fields in UTF-8.
struct PreviewedItem {
    std::string title;
    std::string link;
    std::string date; ///< as it would be stored; "" for an item refused for its link or date
    StoreVerdict verdict = StoreVerdict::Stored;

    bool stored() const { return verdict == StoreVerdict::Stored || verdict == StoreVerdict::StoredUndated; }
};

/// What StoreItems would make of items (code page 936 fields) for a day, with the
/// same checks, writing nothing. Reads the news table; throws StoreError when it
/// cannot. Any thread with its own connection may call it.
std::vector<PreviewedItem> PreviewStore(store::Database& nd, const std::vector<extract::NewsItem>& items,
                                        std::string_view day);

/// Why an item is not stored, in words for the user; "" for a stored one.
std::string VerdictText(StoreVerdict verdict);

} // namespace velmora::gather
