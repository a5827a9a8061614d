// Makes a fresh database file from a schema script: the build uses it to produce
// the empty news database and the shipped source catalogue, one row per known kind.
#include "extract/source_kinds.h"
#include "store/database.h"
#include "store/query.h"
#include "store/rule_table.h"
#include "store/statements.h"

#include <fstream>
#include <iostream>
#include <sstream>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: velmora_mkdb news|catalogue FILE SCHEMA.sql\n";
        return 2;
    }
    const std::string kind = argv[1];
    std::ifstream in(argv[3]);
    std::stringstream schema;
    schema << in.rdbuf();
    try {
        velmora::store::Database::create(argv[2], schema.str());
        if (kind == "catalogue") {
            velmora::store::Database db(argv[2], "cd");
            db.open();
            for (const velmora::extract::SourceKind& kind : velmora::extract::SourceKinds()) {
                if (kind.defaultListing.empty())
                    continue;
                velmora::store::Query q(&db);
                q.add(velmora::store::sql::kInsertCatalogueRow);
                q.setParam("p1", std::string(kind.key));
                q.setParam("p2", std::string(kind.defaultListing));
                q.setParam("p3", kind.defaultUtf8 ? "1" : "0");
                q.execute();
            }
            velmora::store::EnsureRuleTable(db);
            db.exec("pragma wal_checkpoint(truncate)");
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    return 0;
}
