#pragma once

#include "extract/extraction.h"
#include "extract/listing_rule.h"
#include "gather/fetch_source.h"
#include "gather/gather_settings.h"
#include "gather/source_result.h"
#include "store/store_error.h"

#include <QDate>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace velmora::store {
class Database;
}

namespace velmora::gather {

class RunQueue;

/// One source of one run: fetched and cut into items on a pool thread of its
/// gatherer's queue, then stored by the queue's writer. The gatherer that made it
/// owns it; the queue only borrows it until it hands it back, ended. Knows no window.
class TgetRss {
public:
    struct Context {
        GatherSettings settings;
        QDate day; ///< the day gathered
        /// The catalogue's listing rules as the run read them; keeps a rule's reader valid.
        std::shared_ptr<const std::vector<extract::ListingRule>> rules;
        /// Set by the first source whose items met a full disk: the run's other
        /// sources are then not fetched, and fail with the same error.
        std::shared_ptr<std::atomic<bool>> diskFull = std::make_shared<std::atomic<bool>>(false);
    };

    /// reader: how the page is read, found among context.rules when it is a rule.
    TgetRss(std::string sourceName, std::string pageUrl, std::string utf8Flag, std::string dateText,
            SourceReader reader, Context context);

    const std::string SourceName;
    const std::string PageUrl;
    const std::string Utf8Flag;
    const std::string DateText; ///< the day as the run was asked for it
    /// The host of PageUrl: a queue runs only a few tasks of one host at once.
    const std::string Host;

    /// Asks the task to end soon and report nothing; safe from any thread.
    void requestInterruption() { m_stop.store(true, std::memory_order_relaxed); }
    bool isInterruptionRequested() const { return m_stop.load(std::memory_order_relaxed); }

    /// What the source did. Complete once the queue has handed the task back; read
    /// it only then, on the gatherer's thread.
    const SourceResult& result() const { return m_result; }

private:
    friend class RunQueue;
    friend class Gatherer;

    /// The download and extraction, on a pool thread; the result and the items
    /// wait for the writer.
    void Execute();
    /// The result of a task that never ran: why is its error.
    void FailToStart(const std::string& why);
    /// The writer's part: stores the items on nd (null when it could not be opened,
    /// with openError saying why) and completes the result.
    void StoreOn(store::Database* nd, const store::StoreError* openError);
    void failStoring(const store::StoreError& e);
    /// Nothing to store but its result's row in the run log (an unchanged, deferred
    /// or failed page): the writer may let such rows gather for a moment.
    bool onlyLogs() const { return m_items.empty() && !m_readState && !m_retryAfter; }

    const SourceReader m_reader;
    const Context m_context;
    std::atomic<bool> m_stop{false};
    SourceResult m_result;
    std::vector<extract::NewsItem> m_items;
    std::optional<PageState> m_readState;
    std::optional<PageState::Clock::time_point> m_retryAfter;
};

} // namespace velmora::gather
