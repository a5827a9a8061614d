/*
 * Runs one source of a gathering run in two steps. Execute fetches and reads the page on a pool
 * thread and keeps the result, items and page state. StoreOn then stores the items on the writer's
 * database and completes the result. A full disk met by any task is shared through the context's
 * flag, so later tasks of the run fail at once.
 */
#include "gather/fetch_worker.h"

#include "extract/text_helpers.h"
#include "gather/item_store.h"
#include "gather/page_download.h"
#include "gather/page_state.h"
#include "store/database.h"

namespace velmora::gather {

TgetRss::TgetRss(std::string sourceName, std::string pageUrl, std::string utf8Flag, std::string dateText,
                 SourceReader reader, Context context)
    : SourceName(std::move(sourceName)), PageUrl(std::move(pageUrl)), Utf8Flag(std::move(utf8Flag)),
      DateText(std::move(dateText)), Host(HostOf(std::string(extract::Trimmed(PageUrl)))), m_reader(reader),
      m_context(std::move(context)) {}

void TgetRss::Execute() {
    // FailToStart is called first because it resets the whole result and would clear the two flags
    // set after it.
    if (m_context.diskFull && m_context.diskFull->load()) {
        FailToStart(kDiskFullText);
        m_result.storeFailed = true;
        m_result.diskFull = true;
        return;
    }
    FetchedPage page = FetchSource(m_reader, SourceName, PageUrl, IsUtf8Flag(Utf8Flag), m_context.day,
                                   m_context.settings, [this] { return isInterruptionRequested(); });
    m_result = std::move(page.result);
    m_items = std::move(page.items);
    m_readState = std::move(page.readState);
    m_retryAfter = page.retryAfter;
}

void TgetRss::FailToStart(const std::string& why) {
    m_result = SourceResult{};
    m_result.day = m_context.day.toString(Qt::ISODate).toStdString();
    m_result.key = std::string(extract::Trimmed(SourceName));
    m_result.address = std::string(extract::Trimmed(PageUrl));
    m_result.started = m_result.ended = SourceResult::Clock::now();
    m_result.error = why;
}

void TgetRss::failStoring(const store::StoreError& e) {
    m_result.storeFailed = true;
    if (e.diskFull()) {
        m_result.error = kDiskFullText;
        m_result.errorDetail = e.what();
        m_result.diskFull = true;
        // The context is const, but the flag lives behind a shared pointer, so setting it reaches
        // every task of the run.
        m_context.diskFull->store(true);
    } else {
        m_result.error = *e.what() ? e.what() : "error";
    }
}

void TgetRss::StoreOn(store::Database* nd, const store::StoreError* openError) {
    if (!m_items.empty()) {
        if (!nd) {
            // With no database, the error is the opening error, or a plain "error" when none was
            // given.
            failStoring(openError ? *openError : store::StoreError("error"));
        } else {
            try {
                const StoreOutcome outcome = StoreItems(*nd, m_items, SourceName, m_result.day);
                m_result.inserted = outcome.inserted;
                m_result.skipped = outcome.skipped;
                m_result.refused = outcome.refused;
                m_result.undated = outcome.undated;
                // An error from the fetch is kept ahead of the first storing error.
                if (m_result.error.empty())
                    m_result.error = outcome.firstError;
                m_result.storeFailed = outcome.databaseRefused;
            } catch (const store::StoreError& e) {
                failStoring(e);
            } catch (const std::exception& e) {
                m_result.error = *e.what() ? e.what() : "error";
                m_result.storeFailed = true;
            }
        }
    }
    // Kept only once the page's items are stored, so a page whose storing failed is
    // asked for whole next time.
    if (nd && !m_result.storeFailed) {
        try {
            if (m_readState)
                SavePageState(*nd, m_result.key, m_result.address, *m_readState);
            if (m_retryAfter)
                SaveRetryAfter(*nd, m_result.key, m_result.address, m_result.day, *m_retryAfter);
        } catch (const std::exception&) {
            // Only politeness is lost: the page is asked for whole next time.
        }
    }
    m_items = {};
    // ended is set again here, so the time covers storing as well as fetching.
    m_result.ended = SourceResult::Clock::now();
}

} // namespace velmora::gather
