#pragma once

#include "gather/source_result.h"

#include <string>
#include <vector>

namespace velmora::store {
class Database;
}

namespace velmora::gather {

/// How long a source's result stays in the run log.
inline constexpr int kRunLogDays = 60;

/// Makes the run log table in a news database that has none (older files), and
/// adds the columns of later versions to one that lacks them. Throws StoreError.
void EnsureRunLog(store::Database& nd);

/// Keeps what each source did for the day gathered (each result's own day when it
/// has one, else day), then drops results recorded more than kRunLogDays days
/// before now. Makes the table when missing. Throws StoreError.
void RecordResults(store::Database& nd, const std::string& day, const std::vector<SourceResult>& results);

/// RecordResults on a connection whose table EnsureRunLog has already made: a
/// writer that logs many batches over one connection checks the table once.
void AppendResults(store::Database& nd, const std::string& day, const std::vector<SourceResult>& results);

/// Which results to read: one source key ("" for every source) and the days from
/// firstDay to lastDay ('yyyy-mm-dd', both included; "" for no bound).
struct RunLogFilter {
    std::string sourceKey;
    std::string firstDay;
    std::string lastDay;
    /// Above 0: of each source key and address, only the latest this many results
    /// and the latest this many of those that found items.
    int latestOfEach = 0;
};

/// The kept results matching the filter, the most recently started first; day
/// filled in, storeFailed left false. An older file without the table gives none
/// (and is not changed). Throws StoreError.
std::vector<SourceResult> ReadResults(store::Database& nd, const RunLogFilter& filter = {});

} // namespace velmora::gather
