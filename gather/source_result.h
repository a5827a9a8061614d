#pragma once

#include <QMetaType>

#include <chrono>
#include <cstdint>
#include <string>

namespace velmora::gather {

/// What one source did in one run: handed from its task to the run by value, and
/// kept in the news database's run log.
struct SourceResult {
    using Clock = std::chrono::system_clock;

    std::string day;          ///< the day gathered, 'yyyy-mm-dd'
    std::string key;          ///< the catalogue's source key, trimmed
    std::string address;      ///< the listing address fetched
    long httpStatus = 0;      ///< 0 when no answer came
    long long bytes = 0;      ///< size of the page as downloaded
    int found = 0;            ///< items the page listed
    int inserted = 0;         ///< new items stored
    int skipped = 0;          ///< items whose link was stored already
    int refused = 0;          ///< items not stored for what they hold: a link that is not http(s), say
    int undated = 0;          ///< items stored with the day gathered, their own date blank or unreadable
    std::string error;        ///< why the source failed or why its first item was refused; "" when all went well
    std::string errorDetail;  ///< the HTTP client's own text behind error; "" when none
    bool storeFailed = false; ///< the error came from storing, which the status line reports
    bool diskFull = false;    ///< storing met a full disk: the run's other sources are not fetched
    /// The page was as when last read for the day (a 304 answer or the same bytes):
    /// nothing new in it, which is neither a failure nor an empty listing.
    bool unchanged = false;
    /// Not requested: its server asked (429 or 503 with Retry-After) to be left until later.
    bool deferred = false;
    Clock::time_point started;
    Clock::time_point ended;
};

/// A time as the news database keeps it: milliseconds since 1970.
inline std::int64_t ToStoredMs(SourceResult::Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

/// A time kept as milliseconds since 1970.
inline SourceResult::Clock::time_point FromStoredMs(std::int64_t ms) {
    return SourceResult::Clock::time_point(
        std::chrono::duration_cast<SourceResult::Clock::duration>(std::chrono::milliseconds(ms)));
}

} // namespace velmora::gather

Q_DECLARE_METATYPE(velmora::gather::SourceResult)
