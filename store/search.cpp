#include "store/search.h"

#include "store/database.h"
#include "store/query.h"
#include "store/statements.h"

#include <sqlite3.h>

namespace velmora::store {
namespace {

size_t characters(const std::string& utf8) {
    size_t n = 0;
    for (unsigned char c : utf8)
        n += (c & 0xC0) != 0x80;
    return n;
}

// The text as one phrase of the index's query language: quoted, quotes doubled,
// so nothing the user types is read as an operator.
std::string phrase(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

std::string likePattern(const std::string& text) {
    std::string out = "%";
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "%";
}

int tickHandler(void* data) {
    const auto* tick = static_cast<const std::function<void()>*>(data);
    (*tick)();
    return 0;
}

} // namespace

bool EnsureSearchIndex(Database& db, const std::function<void()>& tick) {
    Query exists(&db);
    exists.add(sql::kSearchIndexExists);
    exists.open();
    if (exists.fieldAsInteger("n") > 0)
        return false;
    if (tick)
        sqlite3_progress_handler(db.handle(), 200000, tickHandler, const_cast<std::function<void()>*>(&tick));
    try {
        db.writeTransaction([&] {
            db.exec(sql::kSearchIndexCreate);
            db.exec(sql::kSearchIndexRebuild);
        });
    } catch (...) {
        sqlite3_progress_handler(db.handle(), 0, nullptr, nullptr);
        throw;
    }
    sqlite3_progress_handler(db.handle(), 0, nullptr, nullptr);
    return true;
}

bool SearchUsesIndex(const std::string& text) { return characters(text) >= 3; }

// Opens the index's statement or the scan's, as the text's length says, with the
// text as the one or the other wants it.
static void openSearchStatement(Query& query, const char* indexed, const char* scan, const std::string& text,
                                int limit) {
    query.clear();
    const bool useIndex = SearchUsesIndex(text);
    query.add(useIndex ? indexed : scan);
    query.setParam("p1", useIndex ? phrase(text) : likePattern(text));
    query.setParam("p2", static_cast<std::int64_t>(limit));
    query.open();
}

void OpenSearch(Query& query, const std::string& text, int limit) {
    openSearchStatement(query, sql::kSearchIndexed, sql::kSearchScan, text, limit);
}

int CountSearch(Query& query, const std::string& text, int limit) {
    openSearchStatement(query, sql::kSearchIndexedCount, sql::kSearchScanCount, text, limit);
    return static_cast<int>(query.fieldAsInteger("rec"));
}

} // namespace velmora::store
