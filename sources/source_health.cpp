#include "sources/source_health.h"

#include <algorithm>

namespace velmora::sources {

QString SourceHealth::outcomeText() const {
    switch (outcome) {
    case Outcome::NeverRun: return QStringLiteral("尚未更新");
    case Outcome::Ok: return QStringLiteral("正常");
    case Outcome::Failed: return QStringLiteral("失败：") + error;
    case Outcome::FoundNothing: return QStringLiteral("没有找到新闻");
    }
    return {};
}

bool ResultIsOf(const gather::SourceResult& result, const CatalogueRow& row) {
    return QString::fromStdString(result.key) == row.key.trimmed() &&
           QString::fromStdString(result.address).startsWith(row.url.trimmed());
}

SourceHealth HealthOf(const CatalogueRow& row, const std::vector<gather::SourceResult>& all) {
    std::vector<const gather::SourceResult*> mine;
    for (const auto& r : all)
        if (ResultIsOf(r, row))
            mine.push_back(&r);
    std::sort(mine.begin(), mine.end(), [](auto* a, auto* b) { return a->started > b->started; });
    SourceHealth h;
    if (mine.empty())
        return h;
    const gather::SourceResult& last = *mine.front();
    h.lastRun = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(last.ended.time_since_epoch()).count());
    h.found = last.found;
    h.inserted = last.inserted;
    const bool downloaded = last.httpStatus >= 200 && last.httpStatus < 300;
    if (downloaded && last.found == 0)
        h.outcome = SourceHealth::Outcome::FoundNothing;
    else if (!downloaded || (last.found == 0 && !last.error.empty()))
        h.outcome = SourceHealth::Outcome::Failed;
    else
        h.outcome = SourceHealth::Outcome::Ok;
    h.error = QString::fromStdString(last.error);
    for (const auto* r : mine)
        if (r->found > 0) {
            h.lastYieldDay = QString::fromStdString(r->day);
            break;
        }

    int failures = 0;
    for (const auto* r : mine) {
        if (r->httpStatus >= 200 && r->httpStatus < 300)
            break;
        ++failures;
    }
    if (h.outcome == SourceHealth::Outcome::FoundNothing) {
        h.needsAttention = true;
        h.hint = QStringLiteral("页面已下载，但没有找到任何新闻：网站可能改版了，请用“测试”检查。");
    } else if (failures >= kFailuresToWarn) {
        h.needsAttention = true;
        h.hint = QStringLiteral("最近 %1 次更新都失败了：%2").arg(failures).arg(h.error);
    }
    return h;
}

} // namespace velmora::sources
