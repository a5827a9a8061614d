#pragma once

#include <string>

namespace velmora::store {

class Database;
class Query;

/// Readies the title index of an open news file, quickly: a file without one gets an
/// empty index that IndexNewTitles fills later; an index of the older kind, kept by a
/// trigger on every insert, keeps what it holds and is filled in batches from then on.
/// Indexes no title itself. Throws StoreError (a full disk, a locked file, an engine
/// without the trigram tokenizer) and leaves the file as it was; searches then read
/// every title.
void EnsureSearchIndex(Database& db);

/// True when the file has the title index.
bool HasSearchIndex(Database& db);

/// Indexes the titles of at most batch rows stored since the last batch (by this
/// program or any other), in one write transaction. Returns how many rows it covered:
/// 0 when the index is up to date or the file has none. Throws StoreError.
int IndexNewTitles(Database& db, int batch);

/// Makes the date index the search lists common texts by, where the file has none.
/// Takes seconds on a large file made by an older version: a worker's job. Throws
/// StoreError.
void EnsureDateIndex(Database& db);

/// True when a text is long enough (three characters) for the title index; shorter
/// texts are found by reading every title.
bool SearchUsesIndex(const std::string& text);

/// Runs the search for a text (UTF-8, matched anywhere in a title, ignoring case as
/// TitleHolds does) on the query: the newest items by date first, at most limit of
/// them. Rows not indexed yet are read one by one, so every stored row is found.
/// Returns how many items the search finds, counted up to countLimit. Throws StoreError.
int OpenSearch(Query& query, const std::string& text, int limit, int countLimit = 0);

/// How many items a search for the text finds, counted up to limit (a common text
/// would otherwise cost a pass over every title). Throws StoreError.
int CountSearch(Query& query, const std::string& text, int limit);

} // namespace velmora::store
