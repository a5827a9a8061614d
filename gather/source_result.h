#pragma once

#include <QMetaType>

#include <chrono>
#include <string>

namespace velmora::gather {

/// What one source did in one run: handed from its worker to the run by value.
struct SourceResult {
    using Clock = std::chrono::system_clock;

    std::string key;     ///< the catalogue's source key, trimmed
    std::string address; ///< the listing address fetched
    long httpStatus = 0; ///< 0 when no answer came
    long long bytes = 0; ///< size of the page as downloaded
    int found = 0;       ///< items the page listed
    int inserted = 0;    ///< new items stored
    int skipped = 0;     ///< items whose link was stored already
    int refused = 0;     ///< items the store would not take
    std::string error;   ///< why the source failed or what the store refused; "" when all went well
    bool storeFailed = false; ///< the error came from storing, which the status line reports
    Clock::time_point started;
    Clock::time_point ended;
};

} // namespace velmora::gather

Q_DECLARE_METATYPE(velmora::gather::SourceResult)
