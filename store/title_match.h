#pragma once

#include <string_view>

struct sqlite3;

namespace velmora::store {

/// Whether a title holds a text anywhere, both UTF-8, ignoring case as the title
/// index does: each character folded on its own (simple Unicode case folding, so
/// "Ａ", "Ä" and "Σ" match "ａ", "ä" and "σ"). Bytes that are no UTF-8 match only
/// themselves. An empty text is held by every title.
bool TitleHolds(std::string_view title, std::string_view text);

/// The same answer as TitleHolds, found the plain way: both texts decoded to
/// characters, every character folded, a search among characters. The definition
/// the quick byte-wise search is held to; a scan of every title never uses it.
bool TitleHoldsByCharacters(std::string_view title, std::string_view text);

/// Registers titleholds(title, text) on a connection: 1 when TitleHolds, else 0; a
/// null title holds nothing. Returns an SQLite code.
int registerTitleMatch(sqlite3* db);

} // namespace velmora::store
