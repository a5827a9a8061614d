#pragma once

#include "extract/extraction.h"
#include "extract/listing_rule.h"
#include "extract/source_kinds.h"
#include "gather/gather_settings.h"
#include "gather/page_state.h"
#include "gather/source_result.h"

#include <QDate>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::gather {

/// How a source's pages are read: a built-in kind, or the listing rule of a key no
/// kind has. Both empty for a key that is neither. Points into the kinds table and
/// into the rules it was found in, which must outlive it.
struct SourceReader {
    const extract::SourceKind* kind = nullptr;
    const extract::ListingRule* rule = nullptr;
    bool known() const { return kind || rule; }
};

/// The reader of a catalogue key (compared once trimmed): a built-in kind first,
/// else the rule of that name among rules.
SourceReader FindReader(std::string_view key, const std::vector<extract::ListingRule>& rules);

/// Names how a source's page is read: by a built-in kind or by a rule as it now
/// stands (a digest of its fields), and with which encoding flag. "" for a built-in
/// kind read as code page 936, as pages were kept before readings were named.
std::string ReadingPrint(const SourceReader& reader, bool utf8);

/// The address of a source's listing page for a day, formed as its reader says;
/// the catalogue's address as it is for an unknown key.
std::string ListingAddress(const SourceReader& reader, std::string_view catalogueUrl, const QDate& day);

/// How far a fetch got.
enum class FetchOutcome {
    NotFetched,     ///< no kind or rule reads the source, so nothing was asked of its server
    DownloadFailed, ///< no page came: result.error says why, result.httpStatus what the server said
    Read,           ///< the page came and was read; result.error says why it could not be read to its end
    Unchanged,      ///< the page is as when last read for the day (a 304, or the same bytes): nothing was read
    Deferred,       ///< not asked: its server asked to be left until later (429 or 503 with Retry-After)
};

/// A source's page fetched and cut into items, as a run stores them.
struct FetchedPage {
    SourceResult result; ///< key, address, status, bytes, found, error, times; nothing stored yet
    FetchOutcome outcome = FetchOutcome::NotFetched;
    std::vector<extract::NewsItem> items;
    /// For a source read by a rule: the rule's own reading, with what each field
    /// caught and why a link was refused (the rule editor's preview shows it).
    std::optional<extract::RuleExtraction> ruleReading;
    /// What to keep of the page once its items are stored; set when it was read whole.
    std::optional<PageState> readState;
    /// Set when its server asked (429 or 503 with Retry-After) not to be asked before then.
    std::optional<PageState::Clock::time_point> retryAfter;
};

/// The one way a source's page is fetched, for a run's task, the sources window's
/// trial and the rule editor's preview alike: downloads address (the listing
/// address, already formed), records the status, size and any error, and reads the
/// page as reader says for day. Stores nothing. stopRequested is asked often while
/// the page arrives and between items. Never throws: whatever fails is said in
/// result.error. Any thread may call it.
FetchedPage FetchSource(const SourceReader& reader, std::string_view key, std::string_view address, bool utf8,
                        const QDate& day, const GatherSettings& settings, const std::function<bool()>& stopRequested);

/// FetchSource for a catalogue row as the catalogue holds it (key, pr_url, the
/// UTF-8 flag "1" or not): the listing address for day is formed first, and a key
/// no built-in kind has is looked up in rules.
FetchedPage FetchSource(const std::string& key, const std::string& catalogueUrl, const std::string& utf8Flag,
                        const QDate& day, const GatherSettings& settings, const std::function<bool()>& stopRequested,
                        const std::vector<extract::ListingRule>& rules = {});

/// The catalogue's UTF-8 flag: only the text "1" means the pages are UTF-8.
inline bool IsUtf8Flag(std::string_view flag) { return flag == "1"; }

} // namespace velmora::gather
