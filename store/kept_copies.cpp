/*
 * Keeps readable copies of filed items' pages in the news database and manages the line of items
 * waiting for one. QueueCopy puts an item in line. PendingCopies lists it while its failures stay
 * under kKeptCopyAttempts, RecordCopyFailure counts each failure, and StoreCopy writes the copy
 * and takes the item out of the line. ReadCopy, CopyForAddress, KeptIds and OpenCopySearch read
 * the copies; the search picks an indexed phrase lookup or a full scan with an escaped pattern,
 * depending on the text's length in characters.
 */
#include "store/kept_copies.h"

#include "store/database.h"
#include "store/query.h"
#include "store/statements.h"

namespace velmora::store {
namespace {

size_t characterCount(const std::string& utf8) {
    size_t n = 0;
    for (unsigned char c : utf8)
        n += (c & 0xC0) != 0x80;
    return n;
}

// The longest start of a UTF-8 text within a number of bytes that ends on a
// character boundary.
std::string cutUtf8(const std::string& text, size_t bytes) {
    if (text.size() <= bytes)
        return text;
    size_t end = bytes;
    // Backs off continuation bytes until text[end] starts a character, which is then excluded.
    // Cutting 'aé' (3 bytes) at 2 lands on é's second byte, backs to 1 and gives 'a'.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

KeptCopy copyAt(const Query& q) {
    // The names must match the result columns of the copy-reading statements.
    return {q.fieldAsInteger("news_id"), q.fieldAsText("kept_at"), q.fieldAsText("address"), q.fieldAsText("title"),
            q.fieldAsText("byline"),     q.fieldAsText("text"),    q.fieldAsText("html")};
}

std::optional<KeptCopy> firstCopy(Query& q) {
    q.open();
    if (q.eof())
        return std::nullopt;
    return copyAt(q);
}

} // namespace

void EnsureKeptCopies(Database& db) { db.exec(sql::kKeptCopiesCreate); }

void QueueCopy(Database& db, long long newsId) {
    Query q(&db);
    q.add(sql::kKeptQueueAdd);
    q.setParam("p1", newsId);
    q.execute();
}

std::vector<PendingCopy> PendingCopies(Database& db) {
    Query q(&db);
    q.add(sql::kKeptQueuePending);
    // The attempt limit is bound as :p1, so the statement itself leaves out items at the limit.
    q.setParam("p1", static_cast<std::int64_t>(kKeptCopyAttempts));
    q.open();
    std::vector<PendingCopy> out;
    for (; !q.eof(); q.next())
        out.push_back(
            {q.fieldAsInteger("news_id"), q.fieldAsText("link"), static_cast<int>(q.fieldAsInteger("attempts"))});
    return out;
}

void RecordCopyFailure(Database& db, long long newsId, const std::string& error) {
    Query q(&db);
    q.add(sql::kKeptQueueFailed);
    q.setParam("p1", newsId);
    q.setParam("p2", error);
    q.execute();
}

std::optional<std::pair<int, std::string>> CopyAttempts(Database& db, long long newsId) {
    Query q(&db);
    q.add(sql::kKeptQueueState);
    q.setParam("p1", newsId);
    q.open();
    if (q.eof())
        return std::nullopt;
    return std::make_pair(static_cast<int>(q.fieldAsInteger("attempts")), q.fieldAsText("error"));
}

void FitCopy(KeptCopy& copy, size_t limit) {
    // The combined size decides. With 1.5 MiB of text and 1 MiB of HTML the copy exceeds 2 MiB, so
    // the HTML goes and the text, now under the limit, stays whole.
    if (copy.text.size() + copy.html.size() <= limit)
        return;
    copy.html.clear();
    copy.text = cutUtf8(copy.text, limit);
}

void StoreCopy(Database& db, KeptCopy copy) {
    FitCopy(copy);
    db.writeTransaction([&] {
        Query exists(&db);
        exists.add(sql::kKeptItemExists);
        exists.setParam("p1", copy.newsId);
        exists.open();
        Query q(&db);
        // The copy is written only while the item still exists. The line entry is removed either
        // way, so a deleted item does not stay pending.
        if (!exists.eof()) {
            q.add(sql::kKeptCopyStore);
            q.setParam("p1", copy.newsId);
            q.setParam("p2", copy.keptAt);
            q.setParam("p3", copy.address);
            q.setParam("p4", copy.title);
            q.setParam("p5", copy.byline);
            q.setParam("p6", copy.text);
            q.setParam("p7", copy.html);
            q.execute();
        }
        // q may hold the store statement and its parameters, so it is cleared before the removal
        // is built.
        q.clear();
        q.add(sql::kKeptQueueRemove);
        q.setParam("p1", copy.newsId);
        q.execute();
    });
}

std::optional<KeptCopy> ReadCopy(Database& db, long long newsId) {
    Query q(&db);
    q.add(sql::kKeptCopyRead);
    q.setParam("p1", newsId);
    return firstCopy(q);
}

std::optional<KeptCopy> CopyForAddress(Database& db, const std::string& address) {
    Query q(&db);
    q.add(sql::kKeptCopyForAddress);
    q.setParam("p1", address);
    return firstCopy(q);
}

std::unordered_set<long long> KeptIds(Database& db) {
    Query q(&db);
    q.add(sql::kKeptCopyIds);
    q.open();
    std::unordered_set<long long> ids;
    for (; !q.eof(); q.next())
        ids.insert(q.fieldAsInteger("news_id"));
    return ids;
}

void DuplicateCopy(Database& db, long long fromId, long long toId) {
    Query q(&db);
    q.add(sql::kKeptCopyDuplicate);
    q.setParam("p1", fromId);
    q.setParam("p2", toId);
    q.execute();
}

void OpenCopySearch(Query& query, const std::string& text, int limit) {
    query.clear();
    std::string lower;
    // Only ASCII capitals are lowered; other bytes pass unchanged into :p3.
    for (char c : text)
        lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    // The threshold counts characters, not bytes, so two CJK characters (6 bytes) still go to the
    // scan.
    if (characterCount(text) >= 3) {
        // One quoted phrase of the index's language, so nothing typed is an operator.
        std::string phrase = "\"";
        for (char c : text) {
            // Quotes inside are doubled: 'say "hi"' becomes '"say ""hi"""'.
            if (c == '"')
                phrase += '"';
            phrase += c;
        }
        query.add(sql::kKeptSearchIndexed);
        query.setParam("p1", phrase + "\"");
    } else {
        std::string pattern = "%";
        for (char c : text) {
            // A backslash escapes the pattern's wildcards, so '50%' becomes '%50\%%' and matches
            // only a literal percent sign.
            if (c == '%' || c == '_' || c == '\\')
                pattern += '\\';
            pattern += c;
        }
        query.add(sql::kKeptSearchScan);
        query.setParam("p1", pattern + "%");
    }
    // Both branches bind :p2 and :p3, so both statements must name them; bindAll throws on a
    // parameter the SQL lacks.
    query.setParam("p3", lower);
    query.setParam("p2", static_cast<std::int64_t>(limit));
    query.open();
}

} // namespace velmora::store
