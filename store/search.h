#pragma once

#include <functional>
#include <string>

namespace velmora::store {

class Database;
class Query;

/// Makes the title index where the file has none (a file made before the index
/// existed) and indexes every stored title. tick is called every so often while
/// that runs, so a caller can keep a progress display alive. Returns true when the
/// index was built by this call. Throws StoreError.
bool EnsureSearchIndex(Database& db, const std::function<void()>& tick = {});

/// True when a text is long enough (three characters) for the title index; shorter
/// texts are found by reading every title.
bool SearchUsesIndex(const std::string& text);

/// Runs the search for a text (UTF-8, matched anywhere in a title, ignoring ASCII
/// case) on the query: the newest items first, at most limit of them. Throws StoreError.
void OpenSearch(Query& query, const std::string& text, int limit);

/// How many items a search for the text finds, counted up to limit (a common text
/// would otherwise cost a pass over every title). Throws StoreError.
int CountSearch(Query& query, const std::string& text, int limit);

} // namespace velmora::store
