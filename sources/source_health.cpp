#include "sources/source_health.h"

#include "extract/source_kinds.h"
#include "extract/text_helpers.h"
#include "gather/rule_catalogue.h"
#include "gather/run_log.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

namespace velmora::sources {
namespace {

using gather::SourceResult;

// Enough of each address's latest results for the failures in a row and the empty
// runs, and as many again that found items for the median.
constexpr int kResultsOfEach = std::max(kFailuresToWarn, kDriftRuns) + 3;

std::int64_t msOf(SourceResult::Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// A page that had not changed since it was last read (a 304, or the same bytes as
// before, which came with 200), or was left for later at its server's request, says
// nothing about the source.
bool unchanged(const SourceResult& r) { return r.httpStatus == 304 || r.unchanged || r.deferred; }
// A page that came but could not be read whole (over the size limit, cut off by a
// stall or the time limit, not a feed) failed all the same: its error says why. An
// error beside refused items is the first refusal's, and the page was read.
bool downloaded(const SourceResult& r) {
    return r.httpStatus >= 200 && r.httpStatus < 300 && !unchanged(r) && (r.error.empty() || r.refused > 0);
}
bool failed(const SourceResult& r) { return !downloaded(r) && !unchanged(r); }

// The results that found items, by start time, to tell whether other sources of a
// run yielded while one did not.
class Yields {
public:
    explicit Yields(const std::vector<SourceResult>& all) {
        // Items of the day itself: a feed listing only other days' items says nothing
        // of whether the day had news (an old day picked in the calendar, say).
        for (const SourceResult& r : all)
            if (r.inserted + r.skipped > 0 && downloaded(r))
                m_yields.push_back(&r);
        std::sort(m_yields.begin(), m_yields.end(), [](auto* a, auto* b) { return a->started < b->started; });
    }

    // Whether a result of another source and address, for the same day and started
    // within the span of one run, found items.
    bool othersYielded(const SourceResult& empty) const {
        const auto span = std::chrono::minutes(kRunSpanMinutes);
        auto it = std::lower_bound(m_yields.begin(), m_yields.end(), empty.started - span,
                                   [](const SourceResult* r, auto t) { return r->started < t; });
        for (; it != m_yields.end() && (*it)->started <= empty.started + span; ++it) {
            const SourceResult& other = **it;
            if (other.day == empty.day && (other.key != empty.key || other.address != empty.address))
                return true;
        }
        return false;
    }

private:
    std::vector<const SourceResult*> m_yields;
};

double median(std::vector<int> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// One row's health from its own results, newest first.
SourceHealth healthOf(const std::vector<const SourceResult*>& mine, const Yields& yields) {
    SourceHealth h;
    if (mine.empty())
        return h;
    const SourceResult& last = *mine.front();
    h.lastRun = QDateTime::fromMSecsSinceEpoch(msOf(last.ended));
    h.found = last.found;
    h.inserted = last.inserted;
    h.error = QString::fromStdString(last.error);
    if (unchanged(last))
        h.outcome = SourceHealth::Outcome::Unchanged;
    else if (downloaded(last) && last.found == 0)
        h.outcome = SourceHealth::Outcome::FoundNothing;
    else if (!downloaded(last))
        h.outcome = SourceHealth::Outcome::Failed;
    else
        h.outcome = SourceHealth::Outcome::Ok;
    for (const SourceResult* r : mine)
        if (r->found > 0) {
            h.lastYieldDay = QString::fromStdString(r->day);
            break;
        }

    int failures = 0;
    for (const SourceResult* r : mine) {
        if (!failed(*r))
            break;
        ++failures;
    }
    if (failures >= kFailuresToWarn) {
        h.needsAttention = true;
        h.hint = QStringLiteral("最近 %1 次更新都失败了：%2").arg(failures).arg(h.error);
        return h;
    }

    // The latest page that came, unchanged ones aside.
    const auto latest = std::find_if(mine.begin(), mine.end(), [](auto* r) { return downloaded(*r); });
    if (latest == mine.end())
        return h;
    const SourceResult& page = **latest;

    if (page.found == 0) {
        // One empty page is often a quiet day; two on different days while the rest of
        // the run yielded, or a day that yielded before and now lists nothing, is not.
        std::set<std::string> emptyDays;
        bool dayYieldedBefore = false;
        for (auto it = latest; it != mine.end(); ++it) {
            const SourceResult& r = **it;
            if (r.day == page.day && r.found > 0)
                dayYieldedBefore = true;
        }
        for (auto it = latest; it != mine.end(); ++it) {
            const SourceResult& r = **it;
            if (!downloaded(r))
                continue;
            if (r.found > 0)
                break;
            if (yields.othersYielded(r))
                emptyDays.insert(r.day);
        }
        if (dayYieldedBefore || emptyDays.size() >= 2) {
            h.needsAttention = true;
            h.hint = QStringLiteral("页面已下载，但没有找到任何新闻：网站可能改版了，请用“测试”检查。");
        }
        return h;
    }

    std::vector<int> before;
    for (auto it = latest + 1; it != mine.end() && static_cast<int>(before.size()) < kDriftRuns; ++it)
        if (downloaded(**it) && (*it)->found > 0)
            before.push_back((*it)->found);
    const int items = page.inserted + page.skipped + page.refused;
    if (!before.empty() && page.found * kDriftFactor < median(before)) {
        h.drift = true;
        h.hint = QStringLiteral("找到的新闻比以往少得多（%1 条，以往 %2 条左右）：网站可能改版了，请用“测试”检查。")
                     .arg(page.found)
                     .arg(median(before));
    } else if (items > 0 && page.undated * 2 > items) {
        h.drift = true;
        h.hint = QStringLiteral("日期无法识别：最近一次的 %1 条新闻中有 %2 条没有可读的日期，已记在更新当天。")
                     .arg(items)
                     .arg(page.undated);
    }
    h.needsAttention = h.drift;
    return h;
}

} // namespace

QString SourceHealth::outcomeText() const {
    switch (outcome) {
    case Outcome::NeverRun: return QStringLiteral("尚未更新");
    case Outcome::Ok: return QStringLiteral("正常");
    case Outcome::Failed: return QStringLiteral("失败：") + error;
    case Outcome::FoundNothing: return QStringLiteral("没有找到新闻");
    case Outcome::Unchanged: return QStringLiteral("页面没有变化");
    }
    return {};
}

std::vector<gather::SourceResult> ReadHealthResults(store::Database& nd) {
    gather::RunLogFilter filter;
    filter.latestOfEach = kResultsOfEach;
    return gather::ReadResults(nd, filter);
}

std::string SourceAddress(const CatalogueRow& row, const QDate& day, const std::vector<extract::ListingRule>& rules) {
    const std::string key = row.key.toStdString();
    const std::string url = row.url.toStdString();
    std::string address;
    if (const extract::SourceKind* kind = extract::FindSourceKind(key))
        address = kind->listingAddress(url, day);
    else if (const extract::ListingRule* rule = gather::FindRule(rules, key))
        address = extract::RuleAddress(*rule, extract::Trimmed(url), day);
    else
        address = url;
    return std::string(extract::Trimmed(address));
}

bool ResultIsOf(const gather::SourceResult& result, const CatalogueRow& row,
                const std::vector<extract::ListingRule>& rules) {
    return result.key == extract::Trimmed(row.key.toStdString()) &&
           result.address ==
               SourceAddress(row, QDate::fromString(QString::fromStdString(result.day), Qt::ISODate), rules);
}

std::vector<SourceHealth> HealthOfAll(const std::vector<CatalogueRow>& rows,
                                      const std::vector<gather::SourceResult>& results,
                                      const std::vector<extract::ListingRule>& rules) {
    // Each result is matched by key first, then by the address each row of that key
    // gives for the result's day, worked out once per row and day.
    std::unordered_map<std::string, std::vector<size_t>> rowsOfKey;
    for (size_t i = 0; i < rows.size(); ++i)
        rowsOfKey[std::string(extract::Trimmed(rows[i].key.toStdString()))].push_back(i);
    std::map<std::pair<size_t, std::string>, std::string> addressOn;
    std::vector<std::vector<const SourceResult*>> mine(rows.size());
    for (const SourceResult& r : results) {
        // Not asked at all (its server asked to be left alone for a while): no news of it.
        if (r.deferred)
            continue;
        const auto candidates = rowsOfKey.find(r.key);
        if (candidates == rowsOfKey.end())
            continue;
        for (size_t i : candidates->second) {
            auto [it, added] = addressOn.try_emplace({i, r.day});
            if (added)
                it->second =
                    SourceAddress(rows[i], QDate::fromString(QString::fromStdString(r.day), Qt::ISODate), rules);
            if (it->second == r.address)
                mine[i].push_back(&r);
        }
    }
    const Yields yields(results);
    std::vector<SourceHealth> out;
    out.reserve(rows.size());
    for (auto& list : mine) {
        std::sort(list.begin(), list.end(), [](auto* a, auto* b) { return a->started > b->started; });
        out.push_back(healthOf(list, yields));
    }
    return out;
}

SourceHealth HealthOf(const CatalogueRow& row, const std::vector<gather::SourceResult>& results,
                      const std::vector<extract::ListingRule>& rules) {
    return HealthOfAll({row}, results, rules).front();
}

} // namespace velmora::sources
