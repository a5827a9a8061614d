#pragma once

#include "extract/listing_rule.h"
#include "gather/source_result.h"
#include "sources/catalogue.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <string>
#include <vector>

namespace velmora::store {
class Database;
}

namespace velmora::sources {

/// How a source has been doing, from the results the run log keeps.
struct SourceHealth {
    enum class Outcome { NeverRun, Ok, Failed, FoundNothing, Unchanged };
    Outcome outcome = Outcome::NeverRun;
    QDateTime lastRun;    ///< when the last result was recorded (local time)
    QString error;        ///< the last result's error, for Failed
    int found = 0;        ///< items on the last page
    int inserted = 0;     ///< new items of the last run
    QString lastYieldDay; ///< the last day whose page listed items, 'yyyy-mm-dd'; "" when none
    /// The last run found far fewer items than the runs before it, or could not read
    /// the dates of most of them.
    bool drift = false;
    bool needsAttention = false;
    QString hint; ///< why it needs attention, in words for the user

    /// The outcome in a few words: "正常", "失败：…", "没有找到新闻", "页面没有变化", "尚未更新".
    QString outcomeText() const;
};

/// Failed runs in a row that make a source need attention.
inline constexpr int kFailuresToWarn = 3;
/// Runs that found items whose median a run's count is held against.
inline constexpr int kDriftRuns = 7;
/// A run finding fewer than the median divided by this has drifted.
inline constexpr int kDriftFactor = 3;
/// How far apart two results may start and still be of one run, for telling whether
/// other sources yielded while one found nothing.
inline constexpr int kRunSpanMinutes = 60;

/// The results health is read from, in one query: of each source key and address
/// the latest few and the latest kDriftRuns that found items, newest first. An
/// older file without a run log gives none. Throws StoreError.
std::vector<gather::SourceResult> ReadHealthResults(store::Database& nd);

/// The address a catalogue row's source is read from for a day, as a run forms it:
/// by its kind, or by its rule (rules: the catalogue's rules), or the row's own
/// address for a key that is neither.
std::string SourceAddress(const CatalogueRow& row, const QDate& day, const std::vector<extract::ListingRule>& rules);

/// Whether a result is of a catalogue row: the same key and exactly the address the
/// row gives for the result's day (so ".../feed" and ".../feed?cat=2" are two sources).
bool ResultIsOf(const gather::SourceResult& result, const CatalogueRow& row,
                const std::vector<extract::ListingRule>& rules = {});

/// The health of each catalogue row, in the rows' order, from results in any order
/// (ReadHealthResults'; those of no row are ignored but count as other sources of
/// their run).
///
/// A row needs attention when
/// - its last kFailuresToWarn runs failed (no page came);
/// - its page was downloaded but listed nothing on two runs of different days while
///   other sources of those runs yielded, or listed nothing on a day an earlier run
///   of the same day found items on ("网站可能改版了");
/// - its last run found fewer than a kDriftFactor-th of the median of the kDriftRuns
///   runs before it that found items, or more than half of its items were undated
///   (drift).
/// An unchanged page (a 304 answer) is neither a failure nor an empty listing.
std::vector<SourceHealth> HealthOfAll(const std::vector<CatalogueRow>& rows,
                                      const std::vector<gather::SourceResult>& results,
                                      const std::vector<extract::ListingRule>& rules = {});

/// The health of one row; see HealthOfAll.
SourceHealth HealthOf(const CatalogueRow& row, const std::vector<gather::SourceResult>& results,
                      const std::vector<extract::ListingRule>& rules = {});

} // namespace velmora::sources
