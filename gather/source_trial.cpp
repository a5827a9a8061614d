/*
 * Fetches one source's listing page for a day and cuts it into items, filling a SourceResult as a
 * run would but storing nothing. A built-in source kind is looked up first, and a catalogue rule
 * only when there is none; a key matching neither gets kUnknownSourceKind with no download. Both
 * fetching branches download with the settings' limits and the stop callback, and record the
 * status, size and download error. On a successful download, the extraction's error replaces that
 * error. The start and end times cover the whole attempt, the unknown-kind case included.
 */
#include "gather/source_trial.h"

#include "extract/page.h"
#include "extract/source_kinds.h"
#include "extract/text_helpers.h"
#include "gather/fetch_worker.h"
#include "gather/page_download.h"
#include "gather/rule_catalogue.h"

#include <QDateTime>

namespace velmora::gather {

FetchedPage FetchSource(const std::string& key, const std::string& catalogueUrl, const std::string& utf8Flag,
                        const QDate& day, const GatherSettings& settings, const std::function<bool()>& stopRequested,
                        const std::vector<extract::ListingRule>& rules) {
    FetchedPage out;
    SourceResult& result = out.result;
    result.day = day.toString(Qt::ISODate).toStdString();
    result.key = std::string(extract::Trimmed(key));
    result.started = SourceResult::Clock::now();
    const extract::SourceKind* kind = extract::FindSourceKind(key);
    // Rules are searched only when no built-in kind matches, so a kind wins over a rule with the
    // same key.
    const extract::ListingRule* rule = kind ? nullptr : FindRule(rules, key);
    if (!kind && !rule) {
        result.address = std::string(extract::Trimmed(catalogueUrl));
        result.error = kUnknownSourceKind;
    } else if (rule) {
        result.address =
            std::string(extract::Trimmed(extract::RuleAddress(*rule, extract::Trimmed(catalogueUrl), day)));
        PageDownload download = Download(result.address, settings.limits, stopRequested);
        result.httpStatus = download.status;
        result.bytes = static_cast<long long>(download.body.size());
        result.error = download.error;
        // Only a successful download is extracted; otherwise found stays 0, items stay empty and
        // the download's error stands.
        if (download.ok()) {
            extract::Extraction extraction = extract::ExtractPage(
                *rule, download.body, result.address, download.contentType, {day, QDateTime::currentDateTime()});
            result.found = extraction.listed;
            result.error = std::move(extraction.error);
            out.items = std::move(extraction.items);
        }
    } else {
        result.address = std::string(extract::Trimmed(kind->listingAddress(catalogueUrl, day)));
        PageDownload download = Download(result.address, settings.limits, stopRequested);
        result.httpStatus = download.status;
        // The size is read before the body is moved into ExtractPage below, which could leave it
        // empty.
        result.bytes = static_cast<long long>(download.body.size());
        result.error = download.error;
        if (download.ok()) {
            // Unlike the rule branch, which passes the download's content type, a built-in kind
            // reads the page by the catalogue's UTF-8 flag and the kind's link prefix, and the
            // stop callback can end the extraction early.
            extract::Extraction extraction = extract::ExtractPage(*kind, std::move(download.body), IsUtf8Flag(utf8Flag),
                                                                  settings.linkPrefixFor(*kind), result.address,
                                                                  {day, QDateTime::currentDateTime()}, stopRequested);
            result.found = extraction.listed;
            result.error = std::move(extraction.error);
            out.items = std::move(extraction.items);
        }
    }
    result.ended = SourceResult::Clock::now();
    return out;
}

} // namespace velmora::gather
