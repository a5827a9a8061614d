#include "store/search.h"

#include "store/database.h"
#include "store/query.h"
#include "store/statements.h"

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <tuple>
#include <vector>

namespace velmora::store {
namespace {

// Up to this many matches are all read and put in date order; a text found in more
// rows is read along the date index instead, stopping at the limit. Sorting grows
// with the matches, reading by date with how rare they are: this is where the two
// cost about the same on a million rows.
constexpr int kSortAllUpTo = 20000;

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

bool indexUsable(Query& query, const std::string& text) {
    return SearchUsesIndex(text) && HasSearchIndex(*query.database());
}

void openStatement(Query& query, const char* statement, const std::string& text, int limit) {
    query.clear();
    query.add(statement);
    const bool indexed = statement == sql::kSearchIndexed || statement == sql::kSearchIndexedMatches ||
                         statement == sql::kSearchIndexedCount || statement == sql::kSearchIndexGlance;
    if (indexed)
        query.setParam("p1", phrase(text));
    if (statement != sql::kSearchIndexGlance)
        query.setParam("p3", text);
    query.setParam("p2", static_cast<std::int64_t>(limit));
    query.open();
}

// The statements of one search read one snapshot, so a run storing items meanwhile
// cannot make the count disagree with the rows.
void inOneSnapshot(Database& db, const std::function<void()>& read) {
    if (db.inTransaction())
        read();
    else
        db.readTransaction(read);
}

// Keeps the newest limit matches of an open kSearchIndexedMatches or kSearchScanIds
// statement, in the order "order by pubdate desc, autoid desc" gives: a null date
// last, a blob first, texts byte by byte (a date column holds no numbers: its affinity
// makes them text).
void keepNewest(Query& query, int limit) {
    struct Match {
        int kind; // 0 null, 1 text, 2 blob
        std::string date;
        std::int64_t id;
        int place;
        bool operator>(const Match& o) const { return std::tie(kind, date, id) > std::tie(o.kind, o.date, o.id); }
    };
    std::vector<Match> matches;
    matches.reserve(static_cast<size_t>(query.recordCount()));
    const int id = query.fieldIndex("autoid"), date = query.fieldIndex("pubdate"), blob = query.fieldIndex("isblob");
    for (; !query.eof(); query.next())
        matches.push_back({query.fieldIsNull(date)      ? 0
                           : query.fieldAsInteger(blob) ? 2
                                                        : 1,
                           query.fieldAsText(date), query.fieldAsInteger(id), query.recNo()});
    // A negative limit, as in SQL, keeps them all.
    const auto newest = matches.begin() + (limit < 0 ? matches.size() : std::min(matches.size(), size_t(limit)));
    std::partial_sort(matches.begin(), newest, matches.end(), std::greater<>());
    std::vector<int> places;
    for (auto m = matches.begin(); m != newest; ++m)
        places.push_back(m->place);
    query.keepRows(places);
}

// Opens the rows of the autoids an open query holds; the engine puts them in the
// search's order itself.
void openRowsOf(Query& query, int limit) {
    std::string list = "[";
    const int id = query.fieldIndex("autoid");
    for (query.first(); !query.eof(); query.next())
        list += (list.size() > 1 ? "," : "") + std::to_string(query.fieldAsInteger(id));
    list += ']';
    query.clear();
    query.add(sql::kSearchRowsOfIds);
    query.setParam("p1", list);
    query.setParam("p2", static_cast<std::int64_t>(limit));
    query.open();
}

} // namespace

void EnsureSearchIndex(Database& db) {
    Query parts(&db);
    parts.add(sql::kSearchIndexParts);
    parts.open();
    if (parts.fieldAsInteger("fts") > 0 && parts.fieldAsInteger("state") > 0)
        return;
    const bool rowTriggers = parts.fieldAsInteger("rowtrigger") > 0;
    const bool hadIndex = parts.fieldAsInteger("fts") > 0;
    db.writeTransaction([&] {
        db.exec(sql::kSearchIndexDropRowTriggers);
        db.exec(sql::kSearchIndexCreate);
        Query state(&db);
        state.add(sql::kSearchStateInsert);
        // An index kept by the insert trigger holds every stored row already.
        state.setParam("p1", hadIndex && rowTriggers ? ReadInteger(db, sql::kHighestItemId, "n") : 0);
        state.execute();
    });
}

bool HasSearchIndex(Database& db) {
    Query parts(&db);
    parts.add(sql::kSearchIndexParts);
    parts.open();
    return parts.fieldAsInteger("fts") > 0 && parts.fieldAsInteger("state") > 0;
}

int IndexNewTitles(Database& db, int batch) {
    if (!HasSearchIndex(db))
        return 0;
    int covered = 0;
    db.writeTransaction([&] {
        const std::int64_t upTo = ReadInteger(db, sql::kSearchIndexedUpTo, "upto");
        Query q(&db);
        q.add(sql::kSearchNextBatchEnd);
        q.setParam("p1", upTo);
        q.setParam("p2", static_cast<std::int64_t>(batch));
        q.open();
        if (q.fieldIsNull("last"))
            return;
        const std::int64_t last = q.fieldAsInteger("last");
        q.clear();
        q.add(sql::kSearchIndexBatch);
        q.setParam("p1", upTo);
        q.setParam("p2", last);
        q.execute();
        covered = static_cast<int>(sqlite3_changes(db.handle()));
        q.clear();
        q.add(sql::kSearchStateUpdate);
        q.setParam("p1", last);
        q.execute();
    });
    return covered;
}

void EnsureDateIndex(Database& db) { db.exec(sql::kDateIndexCreate); }

bool SearchUsesIndex(const std::string& text) { return characters(text) >= 3; }

int OpenSearch(Query& query, const std::string& text, int limit, int countLimit) {
    Database& db = *query.database();
    int found = 0;
    inOneSnapshot(db, [&] {
        const bool indexed = indexUsable(query, text);
        const int enough = std::max(kSortAllUpTo, countLimit) + 1;
        // The index tells at a glance whether a text is common, before any row is read.
        bool common = false;
        if (indexed) {
            openStatement(query, sql::kSearchIndexGlance, text, enough);
            common = query.fieldAsInteger("rec") > kSortAllUpTo;
        }
        if (!common) {
            // One pass finds the matches and stops early for a text common after all;
            // the titles are read once. A pass over the index reads its few matches
            // whole; a pass over every title keeps no more of a row than its autoid and
            // date, and only the rows listed are then read whole.
            openStatement(query, indexed ? sql::kSearchIndexedMatches : sql::kSearchScanIds, text, enough);
            const int matches = query.recordCount();
            found = std::min(matches, countLimit);
            if (matches <= kSortAllUpTo) {
                keepNewest(query, limit);
                if (!indexed)
                    openRowsOf(query, limit);
                return;
            }
        } else {
            found = CountSearch(query, text, countLimit);
        }
        if (ReadInteger(db, sql::kDateIndexExists, "n") > 0)
            openStatement(query, sql::kSearchByDate, text, limit);
        else
            openStatement(query, indexed ? sql::kSearchIndexed : sql::kSearchScan, text, limit);
    });
    return found;
}

int CountSearch(Query& query, const std::string& text, int limit) {
    openStatement(query, indexUsable(query, text) ? sql::kSearchIndexedCount : sql::kSearchScanCount, text, limit);
    return static_cast<int>(query.fieldAsInteger("rec"));
}

} // namespace velmora::store
