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

void OpenSearch(Query& query, const std::string& text, int limit) {
    query.clear();
    const bool indexed = SearchUsesIndex(text);
    query.add(indexed ? sql::kSearchIndexed : sql::kSearchScan);
    query.setParam("p1", indexed ? phrase(text) : likePattern(text));
    query.setParam("p2", static_cast<std::int64_t>(limit));
    query.open();
}

int CountSearch(Query& query, const std::string& text, int limit) {
    query.clear();
    const bool indexed = SearchUsesIndex(text);
    query.add(indexed ? sql::kSearchIndexedCount : sql::kSearchScanCount);
    query.setParam("p1", indexed ? phrase(text) : likePattern(text));
    query.setParam("p2", static_cast<std::int64_t>(limit));
    query.open();
    return static_cast<int>(query.fieldAsInteger("rec"));
}

} // namespace velmora::store
