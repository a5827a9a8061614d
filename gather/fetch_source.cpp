/*
 * Fetches one source's listing page and reads it into news items, the same way for every caller.
 * The reader, either a built-in kind or a named listing rule, decides how the listing address is
 * formed, how the page is cut up, and which reading print the polite download is given.
 * FetchSource fills the result, downloads, chooses an outcome, and reads the page only when it
 * came fresh. Any exception ends as that source's error.
 */
#include "gather/fetch_source.h"

#include "extract/page.h"
#include "extract/page_encoding.h"
#include "extract/text_helpers.h"
#include "gather/page_download.h"
#include "gather/page_state.h"
#include "gather/rule_catalogue.h"

#include <QDateTime>

namespace velmora::gather {

SourceReader FindReader(std::string_view key, const std::vector<extract::ListingRule>& rules) {
    // A built-in kind wins over a rule of the same name.
    if (const extract::SourceKind* kind = extract::FindSourceKind(key))
        return {kind, nullptr};
    return {nullptr, FindRule(rules, key)};
}

std::string ListingAddress(const SourceReader& reader, std::string_view catalogueUrl, const QDate& day) {
    if (reader.kind)
        return reader.kind->listingAddress(catalogueUrl, day);
    if (reader.rule)
        return extract::RuleAddress(*reader.rule, extract::Trimmed(catalogueUrl), day);
    return std::string(catalogueUrl);
}

namespace {

void ReadPage(const SourceReader& reader, PageDownload& download, bool utf8, const QDate& day,
              const GatherSettings& settings, const std::function<bool()>& stopRequested, FetchedPage& out) {
    const extract::DateReference reference{day, QDateTime::currentDateTime()};
    extract::Extraction extraction;
    if (reader.rule) {
        extract::RuleExtraction read =
            extract::ApplyRule(*reader.rule, download.body, out.result.address, download.contentType, reference);
        extraction = extract::AsExtraction(read);
        out.ruleReading = std::move(read);
    } else {
        // The body is moved into the reader here, which is why its size was recorded before this
        // call.
        extraction =
            extract::ExtractPage(*reader.kind, std::move(download.body), utf8, settings.linkPrefixFor(*reader.kind),
                                 out.result.address, reference, stopRequested);
    }
    out.result.found = extraction.listed;
    // The reading's error replaces whatever the download left there.
    out.result.error = std::move(extraction.error);
    out.items = std::move(extraction.items);
}

} // namespace

std::string ReadingPrint(const SourceReader& reader, bool utf8) {
    std::string print;
    if (reader.rule) {
        const extract::ListingRule& r = *reader.rule;
        // The fields are joined with the unit separator 0x1f, so moving text between fields still
        // changes the digest: "ab","c" and "a","bc" hash differently.
        const std::string fields = r.address + '\x1f' + r.itemPath + '\x1f' + r.titlePath + '\x1f' + r.linkPath +
                                   '\x1f' + r.datePath + '\x1f' + r.dateFormat + '\x1f' +
                                   std::string(extract::PageEncodingName(r.encoding));
        print = "r" + ContentHash(fields).substr(0, 16);
    }
    // A kind read as UTF-8 gives "u" and one read as code page 936 gives "". A rule gives "r" plus
    // at most 16 digest characters, with "u" added for UTF-8.
    return utf8 ? print + "u" : print;
}

FetchedPage FetchSource(const SourceReader& reader, std::string_view key, std::string_view address, bool utf8,
                        const QDate& day, const GatherSettings& settings, const std::function<bool()>& stopRequested) {
    FetchedPage out;
    SourceResult& result = out.result;
    // These are filled before anything can fail, so even an unknown key or a thrown error names
    // its source and day.
    result.day = day.toString(Qt::ISODate).toStdString();
    result.key = std::string(extract::Trimmed(key));
    result.address = std::string(extract::Trimmed(address));
    result.started = SourceResult::Clock::now();
    try {
        // A source no kind or rule reads yields nothing, so its page is not even fetched.
        if (!reader.known()) {
            // The outcome stays NotFetched and no request is made.
            result.error = kUnknownSourceKind;
        } else {
            // A run asks politely; a trial or a preview has no page states and asks whole.
            PoliteDownload polite = DownloadPolitely(result.key, result.address, result.day,
                                                     settings.pageStates ? &settings.pageStates->states() : nullptr,
                                                     settings.limits, stopRequested, ReadingPrint(reader, utf8));
            PageDownload& download = polite.download;
            result.httpStatus = download.status;
            result.bytes = static_cast<long long>(download.body.size());
            // A failed download is that source's outcome, not an error of the run.
            result.error = download.error;
            result.errorDetail = download.detail;
            result.unchanged = polite.unchanged;
            result.deferred = polite.deferred;
            out.readState = std::move(polite.readState);
            out.retryAfter = download.retryAfter;
            // A deferred source was never asked and an unchanged one was not read, so both are
            // chosen ahead of the download's own success.
            out.outcome = polite.deferred    ? FetchOutcome::Deferred
                          : polite.unchanged ? FetchOutcome::Unchanged
                          : download.ok()    ? FetchOutcome::Read
                                             : FetchOutcome::DownloadFailed;
            if (out.outcome == FetchOutcome::Read) {
                ReadPage(reader, download, utf8, day, settings, stopRequested, out);
                // A page that could not be read whole (not a feed, cut short) is read
                // whole again next time, not passed over as unchanged: its failure
                // stays a failure until the page is mended.
                if (!result.error.empty())
                    out.readState.reset();
            }
        }
    } catch (const std::exception& e) {
        // Out of memory, say, while a hostile page is read: that source fails, not the caller.
        result.error = *e.what() ? e.what() : "error";
        // Items and the rule's reading are dropped, so nothing half-read is stored or previewed.
        out.items.clear();
        out.ruleReading.reset();
    }
    // This is set on every path, the catch included.
    result.ended = SourceResult::Clock::now();
    return out;
}

FetchedPage FetchSource(const std::string& key, const std::string& catalogueUrl, const std::string& utf8Flag,
                        const QDate& day, const GatherSettings& settings, const std::function<bool()>& stopRequested,
                        const std::vector<extract::ListingRule>& rules) {
    // The reader is found first because it decides how the listing address is formed.
    const SourceReader reader = FindReader(key, rules);
    return FetchSource(reader, key, ListingAddress(reader, catalogueUrl, day), IsUtf8Flag(utf8Flag), day, settings,
                       stopRequested);
}

} // namespace velmora::gather
