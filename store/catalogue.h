#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::store {

class Database;

/// One row of the source catalogue (cd.cfg, table url), typed. The run and the
/// sources window both read and write the catalogue through these functions only.
struct CatalogueRow {
    std::int64_t rowid = 0; ///< 0 for a row not stored yet
    std::string key;        ///< pr_name: the kind of source, as stored
    std::string url;        ///< pr_url: the listing address without the day, as stored
    bool utf8 = false;      ///< the column utf8 holds exactly "1"
    /// The first column holding NULL ("pr_name", "pr_url" or "utf8"), read as ""
    /// (as false for utf8); "" when none does. A run refuses such a catalogue, the
    /// window shows the row so it can be mended.
    std::string nullField;
};

/// The catalogue's UTF-8 column: only the text "1" means the pages are UTF-8.
inline bool Utf8FromColumn(std::string_view column) { return column == "1"; }

/// Every row in rowid order (the order a table scan gives). Throws StoreError.
std::vector<CatalogueRow> ReadCatalogue(Database& cd);

/// Stores a new row (rowid 0) or changes the row of row.rowid, keys and addresses
/// as given, in one transaction; returns the row's rowid. Throws StoreError.
std::int64_t WriteCatalogueRow(Database& cd, const CatalogueRow& row);

/// Removes one row in one transaction. Throws StoreError.
void RemoveCatalogueRow(Database& cd, std::int64_t rowid);

} // namespace velmora::store
