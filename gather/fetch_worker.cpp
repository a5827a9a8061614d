#include "gather/fetch_worker.h"

#include "extract/page.h"
#include "extract/source_kinds.h"
#include "extract/text_helpers.h"
#include "gather/item_store.h"
#include "gather/rule_catalogue.h"
#include "gather/run_queue.h"
#include "store/database.h"

#include <QDate>

namespace velmora::gather {

TgetRss::TgetRss(std::string sourceName, std::string pageUrl, std::string utf8Flag, std::string dateText,
                 Context context)
    : SourceName(std::move(sourceName)), PageUrl(std::move(pageUrl)), Utf8Flag(std::move(utf8Flag)),
      DateText(std::move(dateText)), m_context(std::move(context)) {
    RunQueue::taskCreated();
}

TgetRss::~TgetRss() = default;

bool TgetRss::waitForAll(int timeoutMs) { return RunQueue::waitForAll(timeoutMs); }

std::mutex& TgetRss::reportMutex() {
    static std::mutex mutex;
    return mutex;
}

void TgetRss::Execute() {
    m_result = SourceResult{};
    m_result.day = m_context.day;
    m_result.key = std::string(extract::Trimmed(SourceName));
    m_result.address = std::string(extract::Trimmed(PageUrl));
    m_result.started = SourceResult::Clock::now();
    try {
        FetchAndParse(m_result, m_items);
    } catch (const std::exception& e) {
        m_result.error = *e.what() ? e.what() : "error";
        m_items.clear();
    }
    m_result.ended = SourceResult::Clock::now();
}

void TgetRss::FailToStart(const std::string& why) {
    m_result = SourceResult{};
    m_result.day = m_context.day;
    m_result.key = std::string(extract::Trimmed(SourceName));
    m_result.address = std::string(extract::Trimmed(PageUrl));
    m_result.started = m_result.ended = SourceResult::Clock::now();
    m_result.error = why;
}

void TgetRss::FetchAndParse(SourceResult& result, std::vector<extract::NewsItem>& items) {
    // A source of no known kind or rule yields nothing, so its page is not even fetched.
    const extract::SourceKind* kind = extract::FindSourceKind(SourceName);
    const extract::ListingRule* rule = kind || !m_context.rules ? nullptr : FindRule(*m_context.rules, SourceName);
    if (!kind && !rule) {
        result.error = kUnknownSourceKind;
        return;
    }
    const auto stop = [this] { return isInterruptionRequested(); };
    PageDownload download = Download(result.address, m_context.settings.limits, stop);
    result.httpStatus = download.status;
    result.bytes = static_cast<long long>(download.body.size());
    // A failed download is that source's outcome, not an error of the run.
    result.error = download.error;
    if (!download.ok())
        return;
    const QDate day = QDate::fromString(QString::fromStdString(m_context.day), Qt::ISODate);
    extract::Extraction extraction =
        rule ? extract::ExtractPage(*rule, download.body, result.address, download.contentType,
                                    {day, QDateTime::currentDateTime()})
             : extract::ExtractPage(*kind, std::move(download.body), IsUtf8Flag(Utf8Flag),
                                    m_context.settings.linkPrefixFor(*kind), result.address,
                                    {day, QDateTime::currentDateTime()}, stop);
    result.found = extraction.listed;
    result.error = std::move(extraction.error);
    items = std::move(extraction.items);
}

void TgetRss::StoreOn(store::Database* nd, const std::string& openError) {
    if (!m_items.empty()) {
        if (!nd) {
            m_result.error = openError;
            m_result.storeFailed = true;
        } else {
            try {
                const StoreOutcome outcome = StoreItems(*nd, m_items, SourceName, m_context.day);
                *m_context.newCount += outcome.inserted;
                m_result.inserted = outcome.inserted;
                m_result.skipped = outcome.skipped;
                m_result.refused = outcome.refused;
                m_result.undated = outcome.undated;
                if (m_result.error.empty())
                    m_result.error = outcome.firstError;
                m_result.storeFailed = outcome.databaseRefused;
            } catch (const std::exception& e) {
                m_result.error = *e.what() ? e.what() : "error";
                m_result.storeFailed = true;
            }
        }
    }
    m_items = {};
    m_result.ended = SourceResult::Clock::now();
}

} // namespace velmora::gather
