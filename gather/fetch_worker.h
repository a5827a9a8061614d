#pragma once

#include "extract/extraction.h"
#include "extract/listing_rule.h"
#include "gather/fetch_source.h"
#include "gather/gather_settings.h"
#include "gather/source_result.h"
#include "store/store_error.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::store {
class Database;
}

namespace velmora::gather {

class RunQueue;

/// One source page of one run: fetched and cut into items on a thread of its
/// run's pool, then stored by the run's writer. It frees itself once done and
/// never touches the window: it reports through workDone, which is not emitted
/// once a stop was requested.
class TgetRss : public QObject {
    Q_OBJECT
public:
    struct Context {
        std::string newsFile;                       ///< nd.cfg, where the writer stores the items
        std::shared_ptr<std::atomic<int>> newCount; ///< raised by every inserted row
        GatherSettings settings;
        std::string day; ///< the day gathered, 'yyyy-mm-dd'
        /// The catalogue's listing rules, read once per run; a key no built-in kind has is looked up here.
        std::shared_ptr<const std::vector<extract::ListingRule>> rules;
        /// Set by the first source whose items met a full disk: the run's other
        /// sources are then not fetched, and fail with the same error.
        std::shared_ptr<std::atomic<bool>> diskFull = std::make_shared<std::atomic<bool>>(false);
    };

    TgetRss(std::string sourceName, std::string pageUrl, std::string utf8Flag, std::string dateText, Context context);
    ~TgetRss() override;

    const std::string SourceName;
    const std::string PageUrl;
    const std::string Utf8Flag;
    const std::string DateText;

    /// Asks the task to end soon and report nothing; safe from any thread.
    void requestInterruption() { m_stop.store(true, std::memory_order_relaxed); }
    bool isInterruptionRequested() const { return m_stop.load(std::memory_order_relaxed); }

    /// Waits up to timeoutMs for every task and pool thread of the process to end;
    /// true when none runs.
    static bool waitForAll(int timeoutMs);

    /// Held while a report is emitted and while a receiver copies it out. Qt's
    /// event queue already orders the two, but with locks the thread checker cannot
    /// see; this one it can, so a clean run under it means a race-free hand-over.
    static std::mutex& reportMutex();

signals:
    /// The task's end, for the completion step: what this source did.
    void workDone(const QString& dateText, const velmora::gather::SourceResult& result);

private:
    friend class RunQueue;

    /// The download and extraction, on a pool thread; the result and the items
    /// wait for the writer.
    void Execute();
    /// The result of a task no thread could run.
    void FailToStart(const std::string& why);
    /// The writer's part: stores the items on nd (null when it could not be opened,
    /// with openError saying why) and completes the result.
    void StoreOn(store::Database* nd, const store::StoreError* openError);
    void failStoring(const store::StoreError& e);

    Context m_context;
    std::atomic<bool> m_stop{false};
    SourceResult m_result;
    std::vector<extract::NewsItem> m_items;
    std::optional<PageState> m_readState;
    std::optional<PageState::Clock::time_point> m_retryAfter;
};

} // namespace velmora::gather
