#include "gather/source_trial.h"

#include <QDateTime>

#include "gather/feed.h"
#include "gather/fetch_worker.h"
#include "gather/page_download.h"
#include "gather/rule_catalogue.h"
#include "gather/source_kinds.h"
#include "gather/text_helpers.h"

namespace velmora::gather {

Extraction ExtractSourcePage(const SourceKind& kind, std::string body, const std::string& utf8Flag,
                             const GatherSettings& settings, const QDate& day,
                             const std::function<bool()>& stopRequested) {
    if (kind.format == SourceKind::Format::Feed)
        return ParseFeed(body, day);
    return ExtractItems(PageText(std::move(body), utf8Flag), kind, settings.linkPrefixFor(kind), stopRequested);
}

FetchedPage FetchSource(const std::string& key, const std::string& catalogueUrl, const std::string& utf8Flag,
                        const QDate& day, const GatherSettings& settings, const std::function<bool()>& stopRequested,
                        const std::vector<extract::ListingRule>& rules) {
    FetchedPage out;
    SourceResult& result = out.result;
    result.day = day.toString(Qt::ISODate).toStdString();
    result.key = std::string(Trimmed(key));
    result.started = SourceResult::Clock::now();
    const SourceKind* kind = FindSourceKind(key);
    const extract::ListingRule* rule = kind ? nullptr : FindRule(rules, key);
    if (!kind && !rule) {
        result.address = std::string(Trimmed(catalogueUrl));
        result.error = kUnknownSourceKind;
    } else if (rule) {
        result.address = std::string(Trimmed(extract::RuleAddress(*rule, Trimmed(catalogueUrl), day)));
        PageDownload download = Download(result.address, settings.limits, stopRequested);
        result.httpStatus = download.status;
        result.bytes = static_cast<long long>(download.body.size());
        result.error = download.error;
        if (download.ok()) {
            Extraction extraction = ExtractRulePage(*rule, download.body, result.address, download.contentType,
                                                    {day, QDateTime::currentDateTime()});
            result.found = extraction.listed;
            result.error = std::move(extraction.error);
            out.items = std::move(extraction.items);
        }
    } else {
        result.address = std::string(Trimmed(kind->listingAddress(catalogueUrl, day)));
        PageDownload download = Download(result.address, settings.limits, stopRequested);
        result.httpStatus = download.status;
        result.bytes = static_cast<long long>(download.body.size());
        result.error = download.error;
        if (download.ok()) {
            Extraction extraction =
                ExtractSourcePage(*kind, std::move(download.body), utf8Flag, settings, day, stopRequested);
            result.found = extraction.listed;
            result.error = std::move(extraction.error);
            out.items = std::move(extraction.items);
        }
    }
    result.ended = SourceResult::Clock::now();
    return out;
}

} // namespace velmora::gather
