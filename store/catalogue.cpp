/*
 * Reads, stores and removes source catalogue rows through Query and named SQL statements.
 * ReadCatalogue turns each record into a CatalogueRow, while the write and remove functions each
 * run one statement inside the database's writeTransaction.
 */
#include "store/catalogue.h"

#include "store/database.h"
#include "store/query.h"
#include "store/statements.h"

#include <sqlite3.h>

namespace velmora::store {

std::vector<CatalogueRow> ReadCatalogue(Database& cd) {
    Query q(&cd);
    q.add(sql::kCatalogueList);
    q.open();
    std::vector<CatalogueRow> rows;
    rows.reserve(static_cast<size_t>(q.recordCount()));
    for (; !q.eof(); q.next()) {
        CatalogueRow row{q.fieldAsInteger("rowid"),
                         q.fieldAsText("pr_name"),
                         q.fieldAsText("pr_url"),
                         Utf8FromColumn(q.fieldAsText("utf8")),
                         {}};
        // The fields are checked in this order and only while nullField is empty, so it names the
        // first NULL column.
        for (const char* field : {"pr_name", "pr_url", "utf8"})
            if (row.nullField.empty() && q.fieldIsNull(field))
                row.nullField = field;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::int64_t WriteCatalogueRow(Database& cd, const CatalogueRow& row) {
    std::int64_t rowid = row.rowid;
    cd.writeTransaction([&] {
        Query q(&cd);
        // A nonzero rowid selects the update statement, which takes the rowid as p4; zero inserts.
        q.add(row.rowid ? sql::kCatalogueUpdate : sql::kInsertCatalogueRow);
        q.setParam("p1", row.key);
        q.setParam("p2", row.url);
        // Written as "1" or "0", so Utf8FromColumn reads back exactly the flag given.
        q.setParam("p3", row.utf8 ? "1" : "0");
        if (row.rowid)
            q.setParam("p4", row.rowid);
        q.execute();
        // Read inside the transaction, straight after the insert, so the rowid is the one that
        // insert assigned.
        if (!row.rowid)
            rowid = sqlite3_last_insert_rowid(cd.handle());
    });
    return rowid;
}

void RemoveCatalogueRow(Database& cd, std::int64_t rowid) {
    cd.writeTransaction([&] {
        Query q(&cd);
        q.add(sql::kCatalogueDelete);
        q.setParam("p1", rowid);
        q.execute();
    });
}

} // namespace velmora::store
