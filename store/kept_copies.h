#pragma once

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace velmora::store {

class Database;
class Query;

/// A readable copy of a filed item's page, kept in the news database.
struct KeptCopy {
    /// The item's autoid.
    long long newsId = 0;
    /// When it was kept, 'yyyy-mm-dd hh:mm:ss' local time.
    std::string keptAt;
    /// The page's address after redirects.
    std::string address;
    std::string title;
    std::string byline;
    /// The article's text, paragraphs separated by line breaks.
    std::string text;
    /// The article's cleaned HTML body (pictures as links, no scripts).
    std::string html;
};

/// An item waiting for its copy.
struct PendingCopy {
    long long newsId = 0;
    std::string link;
    /// Attempts that have failed so far.
    int attempts = 0;
};

/// The most bytes a copy's text and HTML take together.
inline constexpr std::size_t kKeptCopyLimit = 2 * 1024 * 1024;
/// Attempts at an item's copy before it is given up.
inline constexpr int kKeptCopyAttempts = 3;

/// Makes the copies' tables, index and triggers where the file has none. Throws StoreError.
void EnsureKeptCopies(Database& db);

/// Puts an item in line for a copy (again, with no failed attempts). Throws StoreError.
void QueueCopy(Database& db, long long newsId);
/// The items in line that have failed fewer than kKeptCopyAttempts times, oldest
/// first; items deleted since are left out. Throws StoreError.
std::vector<PendingCopy> PendingCopies(Database& db);
/// Counts one more failed attempt with its reason. Throws StoreError.
void RecordCopyFailure(Database& db, long long newsId, const std::string& error);
/// The failed attempts of an item in line and the last error; none when not in line.
std::optional<std::pair<int, std::string>> CopyAttempts(Database& db, long long newsId);

/// Stores a copy (cut to kKeptCopyLimit, see FitCopy) and takes its item out of
/// the line, in one transaction. An item deleted meanwhile keeps no copy. Throws StoreError.
void StoreCopy(Database& db, KeptCopy copy);
/// Cuts a copy to kKeptCopyLimit: an HTML body that does not fit is dropped (the
/// text is shown instead), then the text is cut at a character boundary.
void FitCopy(KeptCopy& copy, std::size_t limit = kKeptCopyLimit);

/// The copy of an item, if it has one. Throws StoreError.
std::optional<KeptCopy> ReadCopy(Database& db, long long newsId);
/// The newest copy of a page, found by the item's link or the address it was kept
/// from. Throws StoreError.
std::optional<KeptCopy> CopyForAddress(Database& db, const std::string& address);
/// The autoids of the items that have a copy. Throws StoreError.
std::unordered_set<long long> KeptIds(Database& db);
/// Gives another item (a copied favourite) a copy of an item's copy, if it has one.
void DuplicateCopy(Database& db, long long fromId, long long toId);

/// Runs the search of the copies for a text (UTF-8, anywhere in a copy's title or
/// body, ASCII case ignored) on the query: rows of news, the most recently filed first,
/// at most limit, each with the field excerpt, a short passage of the body around the
/// first match ("" when only the title holds it). Three characters or more are looked
/// up in the index, shorter texts by reading every copy. Throws StoreError.
void OpenCopySearch(Query& query, const std::string& text, int limit);

} // namespace velmora::store
