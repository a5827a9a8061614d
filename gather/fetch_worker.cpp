#include "gather/fetch_worker.h"

#include "store/database.h"
#include "gather/extraction.h"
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
    std::string error;
    try {
        error = FetchAndParse();
    } catch (const std::exception& e) {
        error = e.what();
        if (error.empty())
            error = "error";
    }
    if (isInterruptionRequested())
        return;
    emit workDone(QString::fromStdString(DateText), QString::fromStdString(error));
}

std::string FetchPageText(const std::string& pageUrl, const std::string& utf8Flag, const DownloadLimits& limits,
                          const std::function<bool()>& stopRequested) {
    std::string page = NormaliseLines(DownloadPage(std::string(Trimmed(pageUrl)), limits, stopRequested));
    if (utf8Flag == "1") {
        page = NormaliseLines(Utf8ToCodePage(page, 936));
        page = NormaliseLines(DecodeNumericEntities(page));
    }
    return page;
}

std::vector<std::string> ExtractPage(const std::string& pageText, const std::string& sourceName,
                                     const GatherSettings& settings) {
    const ExtractionScheme* scheme = SchemeFor(sourceName);
    if (!scheme)
        return {};
    const std::string_view key = scheme->key;
    const std::string& prefix = key == "admin5" ? settings.admin5Root : key == "jz123" ? settings.jz123Root : std::string();
    return ExtractItems(pageText, *scheme, key == "chinaz" ? std::string_view() : std::string_view(prefix));
}

std::string TgetRss::FetchAndParse() {
    // A source of no known kind yields nothing, so its page is not even fetched.
    if (!SchemeFor(SourceName))
        return {};
    const std::string page =
        FetchPageText(PageUrl, Utf8Flag, m_context.settings.limits, [this] { return isInterruptionRequested(); });
    const std::vector<std::string> items = ExtractPage(page, SourceName, m_context.settings);
    // A stop comes at shutdown: leave the database as it is rather than race the exit.
    if (isInterruptionRequested() || items.empty())
        return {};
    store::Database nd(m_context.newsFile, "nd");
    nd.open();
    const StoreOutcome outcome = StoreItems(nd, items, SourceName);
    *m_context.newCount += outcome.inserted;
    return outcome.firstError;
}

} // namespace velmora::gather
