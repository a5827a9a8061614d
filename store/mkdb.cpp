// Makes a fresh database file from a schema script: the build uses it to produce
// the empty news database and the shipped source catalogue.
#include "store/database.h"
#include "store/query.h"
#include "config/settings.h"

#include <fstream>
#include <iostream>
#include <sstream>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: velmora_mkdb news|catalogue FILE SCHEMA.sql\n";
        return 2;
    }
    // Only 'catalogue' changes anything; any other word, 'news' included, just creates the file
    // from the schema.
    const std::string kind = argv[1];
    std::ifstream in(argv[3]);
    std::stringstream schema;
    schema << in.rdbuf();
    try {
        velmora::store::Database::create(argv[2], schema.str());
        if (kind == "catalogue") {
            namespace s = velmora::settings;
            // The seed rows go in through Database::open, on a connection set up the same way the
            // program's own connections are.
            velmora::store::Database db(argv[2], "cd");
            db.open();
            // Each row is a name, a listing address and the utf8 flag as the text '1' or '0'.
            const char* rows[][3] = {{"admin5", s::kAdmin5Listing, "0"},
                                     {"chinaz", s::kChinazListing, "1"},
                                     {"jz123", s::kJz123Listing, "0"}};
            for (const auto& row : rows) {
                velmora::store::Query q(&db);
                q.add("insert into url(pr_name,pr_url,utf8) values(:p1,:p2,:p3)");
                q.setParam("p1", row[0]);
                q.setParam("p2", row[1]);
                q.setParam("p3", row[2]);
                q.execute();
            }
            // A truncating checkpoint moves the write-ahead log into the main file and empties the
            // log, so the built file holds every row by itself.
            db.exec("pragma wal_checkpoint(truncate)");
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        // Exit code 1 means a store failure; 2 is kept for wrong usage.
        return 1;
    }
    return 0;
}
