#pragma once

#include "gather/source_result.h"
#include "sources/catalogue.h"

#include <QDateTime>
#include <QString>

#include <vector>

namespace velmora::sources {

/// How a source has been doing, from the results the run log keeps.
struct SourceHealth {
    enum class Outcome { NeverRun, Ok, Failed, FoundNothing };
    Outcome outcome = Outcome::NeverRun;
    QDateTime lastRun;    ///< when the last result was recorded (local time)
    QString error;        ///< the last result's error, for Failed
    int found = 0;        ///< items on the last page
    int inserted = 0;     ///< new items of the last run
    QString lastYieldDay; ///< the last day whose page listed items, 'yyyy-mm-dd'; "" when none
    bool needsAttention = false;
    QString hint; ///< why it needs attention, in words for the user

    /// The outcome in a few words: "正常", "失败：…", "没有找到新闻", "尚未更新".
    QString outcomeText() const;
};

/// Failed runs in a row that make a source need attention.
inline constexpr int kFailuresToWarn = 3;

/// The health of one catalogue row from the kept results (any order; those of other
/// sources are ignored). A page that was downloaded but listed nothing needs
/// attention at once (the site has most likely changed its pages); failures do
/// after kFailuresToWarn runs in a row.
SourceHealth HealthOf(const CatalogueRow& row, const std::vector<gather::SourceResult>& results);

/// Whether a result belongs to a catalogue row: the same kind, and an address that
/// the row's listing address begins.
bool ResultIsOf(const gather::SourceResult& result, const CatalogueRow& row);

} // namespace velmora::sources
