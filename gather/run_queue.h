#pragma once

#include "store/store_error.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velmora::store {
class Database;
}

namespace velmora::gather {

class TgetRss;

/// The tasks of a gatherer's runs: at most a limit of them download and extract at
/// once, each on a pool thread, and one writer thread stores what they found over
/// one connection, so hundreds of sources need neither hundreds of threads,
/// sockets and connections nor busy waits between writers. Threads are started as
/// work comes and end when none is left. Shared by its threads, so it outlives the
/// gatherer when that goes first.
class RunQueue : public std::enable_shared_from_this<RunQueue> {
public:
    using ThreadStarter = std::function<void(std::function<void()>)>;

    explicit RunQueue(std::string newsFile);

    /// Pool threads for the tasks submitted from now on (at least one), and how a
    /// thread is started (empty for a detached std::thread).
    void configure(int threads, ThreadStarter startThread);
    /// Queues a run's tasks; each reports through its workDone. Queued all at once
    /// before any thread starts, so a thread that does start takes every one of
    /// them in turn; only when no thread runs and none starts do they fail, at once,
    /// with that error.
    void submit(const std::vector<TgetRss*>& tasks);
    /// Drops the queued tasks and asks the others to stop; none of them reports.
    void stopAll();

    /// Tasks and pool threads of the process not yet ended.
    static bool waitForAll(int timeoutMs);
    static void taskCreated();

private:
    bool startThread(const std::function<void()>& body, std::string& error);
    void workerLoop();
    void writerLoop();
    /// After a task left the pool (mu held): to the writer, or dropped when stopped.
    void handOver(std::unique_lock<std::mutex>& lock, TgetRss* task);
    void storeBatch(std::vector<TgetRss*>& jobs, std::unique_ptr<store::Database>& nd,
                    std::optional<store::StoreError>& openError);
    static void finish(TgetRss* task);

    const std::string m_newsFile;
    ThreadStarter m_startThread;
    std::mutex m_mutex;
    std::condition_variable m_writerWake;
    int m_limit = 1;
    int m_threads = 0;
    int m_pending = 0; ///< tasks queued or running, not yet with the writer
    bool m_writerRunning = false;
    std::deque<TgetRss*> m_waiting;
    std::set<TgetRss*> m_running;
    std::deque<TgetRss*> m_toStore;
};

} // namespace velmora::gather
