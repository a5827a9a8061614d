#include "gather/fetch_worker.h"

#include "store/database.h"
#include "gather/extraction.h"
#include "gather/source_kinds.h"
#include "gather/item_store.h"
#include "gather/text_helpers.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace velmora::gather {
namespace {

// Workers alive in the process, so the program can let them wind down at its end.
std::mutex g_liveMutex;
std::condition_variable g_liveChanged;
int g_live = 0;

} // namespace

TgetRss::TgetRss(std::string sourceName, std::string pageUrl, std::string utf8Flag, std::string dateText,
                 Context context)
    : SourceName(std::move(sourceName)), PageUrl(std::move(pageUrl)), Utf8Flag(std::move(utf8Flag)),
      DateText(std::move(dateText)), m_context(std::move(context)) {
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    std::lock_guard lock(g_liveMutex);
    ++g_live;
}

TgetRss::~TgetRss() {
    wait();
}

bool TgetRss::waitForAll(int timeoutMs) {
    std::unique_lock lock(g_liveMutex);
    return g_liveChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return g_live == 0; });
}

void TgetRss::run() {
    Execute();
    std::lock_guard lock(g_liveMutex);
    --g_live;
    g_liveChanged.notify_all();
}

void TgetRss::Execute() {
    SourceResult result;
    result.key = std::string(Trimmed(SourceName));
    result.address = std::string(Trimmed(PageUrl));
    result.started = SourceResult::Clock::now();
    try {
        FetchAndParse(result);
    } catch (const std::exception& e) {
        result.error = *e.what() ? e.what() : "error";
        result.storeFailed = true;
    }
    result.ended = SourceResult::Clock::now();
    if (isInterruptionRequested())
        return;
    emit workDone(QString::fromStdString(DateText), result);
}

std::string PageText(std::string body, const std::string& utf8Flag) {
    std::string page = NormaliseLines(body);
    if (utf8Flag == "1") {
        page = NormaliseLines(Utf8ToCodePage(page, 936));
        page = NormaliseLines(DecodeNumericEntities(page));
    }
    return page;
}

std::string FetchPageText(const std::string& pageUrl, const std::string& utf8Flag, const DownloadLimits& limits,
                          const std::function<bool()>& stopRequested) {
    return PageText(DownloadPage(std::string(Trimmed(pageUrl)), limits, stopRequested), utf8Flag);
}

std::vector<std::string> ExtractPage(const std::string& pageText, const std::string& sourceName,
                                     const GatherSettings& settings) {
    const SourceKind* kind = FindSourceKind(sourceName);
    if (!kind)
        return {};
    return ExtractItems(pageText, *kind, settings.linkPrefixFor(*kind));
}

void TgetRss::FetchAndParse(SourceResult& result) {
    // A source of no known kind yields nothing, so its page is not even fetched.
    const SourceKind* kind = FindSourceKind(SourceName);
    if (!kind) {
        result.error = "unknown source kind";
        return;
    }
    PageDownload download = Download(result.address, m_context.settings.limits, [this] { return isInterruptionRequested(); });
    result.httpStatus = download.status;
    result.bytes = static_cast<long long>(download.body.size());
    // A failed download is that source's outcome, not an error of the run.
    result.error = download.error;
    const std::string page = PageText(std::move(download.body), Utf8Flag);
    const std::vector<std::string> items = ExtractItems(page, *kind, m_context.settings.linkPrefixFor(*kind));
    result.found = static_cast<int>(items.size());
    // A stop comes at shutdown: leave the database as it is rather than race the exit.
    if (isInterruptionRequested() || items.empty())
        return;
    store::Database nd(m_context.newsFile, "nd");
    nd.open();
    const StoreOutcome outcome = StoreItems(nd, items, SourceName);
    *m_context.newCount += outcome.inserted;
    result.inserted = outcome.inserted;
    result.skipped = outcome.skipped;
    result.refused = outcome.refused;
    if (!outcome.firstError.empty()) {
        result.error = outcome.firstError;
        result.storeFailed = true;
    }
}

} // namespace velmora::gather
