#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace velmora::store {
class Database;
}

namespace velmora::sources {

/// One row of the source catalogue (cd.cfg, table url).
struct CatalogueRow {
    std::int64_t rowid = 0; ///< 0 for a row not stored yet
    QString key;            ///< pr_name: the kind of source
    QString url;            ///< pr_url: the listing address, without the day
    bool utf8 = false;      ///< utf8 = "1"
};

/// Every row, in the catalogue's order, unknown kinds included. Throws StoreError.
std::vector<CatalogueRow> ReadCatalogue(store::Database& cd);

/// What is wrong with a row a user typed, in words for them; "" when nothing is.
/// keepKey: a kind the program does not know that the row already had, which an
/// edit may keep. ruleNames: the catalogue's listing rules, whose names are kinds too.
/// catalogue: the rows stored; a listing address another row has is refused (as an
/// import skips it), unless an edit keeps the row's own address.
QString CheckRow(const CatalogueRow& row, const QString& keepKey = {}, const QStringList& ruleNames = {},
                 const std::vector<CatalogueRow>& catalogue = {});

/// Stores a new row, or changes the row of row.rowid, in one transaction; returns
/// the row's rowid. Nothing is written when CheckRow finds a fault (it throws
/// std::invalid_argument with that text) or the database fails (StoreError).
std::int64_t SaveRow(store::Database& cd, const CatalogueRow& row, const QString& keepKey = {},
                     const QStringList& ruleNames = {});

/// Removes one row in one transaction. Throws StoreError.
void RemoveRow(store::Database& cd, std::int64_t rowid);

} // namespace velmora::sources
