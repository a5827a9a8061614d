#pragma once

#include "gather/page_download.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velmora::store {
class Database;
}

namespace velmora::gather {

/// How long a page's state is kept after the day it was last read for.
inline constexpr int kPageStateDays = 7;

/// What was last heard of one source's listing page, kept in the news database.
struct PageState {
    using Clock = std::chrono::system_clock;

    std::string day;                ///< the day gathered when it was read, 'yyyy-mm-dd'
    Validators validators;          ///< the server's, to send with the next request
    std::string contentHash;        ///< of the page's bytes as read; "" when none
    Clock::time_point retryAfter{}; ///< its server asked not to be asked before then; the epoch for no wait
};

/// The page states of a news database as read at one time.
class PageStates {
public:
    /// Reads every state. An older file without the table has none (and is not
    /// changed). Throws StoreError.
    static PageStates Read(store::Database& nd);

    /// The state of one source's page; null when none is kept.
    const PageState* find(const std::string& sourceKey, const std::string& address) const;
    /// The latest time the server of an address (its scheme, host and port) asked not
    /// to be asked before, through any source's page; the epoch when it did not. Kept
    /// per server, not per source key: many sources share a kind's key, and one busy
    /// site must not hold back the others.
    PageState::Clock::time_point retryAfter(const std::string& address) const;

    void put(const std::string& sourceKey, const std::string& address, PageState state);

private:
    std::map<std::pair<std::string, std::string>, PageState> m_states;
    /// The latest wait of each server, kept as states are put: every source of a run
    /// asks, so a look-up must not go over every state.
    std::map<std::string, PageState::Clock::time_point, std::less<>> m_serverWaits;
};

/// The page states a run's tasks share, read from the news database by the first
/// task that asks (on its thread, never the window's). A file that cannot be read
/// gives none: every page is then asked for whole. Any thread may call it.
class SharedPageStates {
public:
    explicit SharedPageStates(std::string newsFile) : m_newsFile(std::move(newsFile)) {}
    const PageStates& states();

private:
    std::string m_newsFile;
    std::once_flag m_once;
    PageStates m_states;
};

/// Keeps a page's state after its items were stored, with no wait; drops the states
/// of pages not read for kPageStateDays before state.day. Makes the table when
/// missing. Throws StoreError.
void SavePageState(store::Database& nd, const std::string& sourceKey, const std::string& address,
                   const PageState& state);

/// Keeps a server's request not to be asked before a time; the page's other state
/// stays. Makes the table when missing. Throws StoreError.
void SaveRetryAfter(store::Database& nd, const std::string& sourceKey, const std::string& address,
                    const std::string& day, PageState::Clock::time_point until);

/// A hash of a page's bytes, the same in every run: tells an unchanged page when its
/// server sends no validators.
std::string ContentHash(std::string_view body);

/// What a polite request of a source's listing page came to.
struct PoliteDownload {
    PageDownload download;
    /// The page is as when last read for the same day (a 304 answer, or the same
    /// bytes): it has nothing new to read, and download.body is empty.
    bool unchanged = false;
    /// Not asked at all: its server asked to be left until deferredUntil.
    bool deferred = false;
    PageState::Clock::time_point deferredUntil{};
    /// What to keep of the page once its items are stored: set when it was read whole.
    std::optional<PageState> readState;
};

/// Downloads a source's listing page as a polite reader does: not at all while its
/// server's Retry-After runs, and with the validators of the page's last reading
/// for the same day. states may be null (nothing kept). reading names how the page
/// is read (its kind or rule and encoding, see ReadingPrint): a page last read
/// another way is asked for and read whole, so an edited rule takes effect at once.
PoliteDownload DownloadPolitely(const std::string& sourceKey, const std::string& address, const std::string& day,
                                const PageStates* states, const DownloadLimits& limits,
                                const std::function<bool()>& stopRequested, const std::string& reading = {});

} // namespace velmora::gather
