#pragma once

#include "store/store_error.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace velmora::store {
class Database;
}

namespace velmora::gather {

class TgetRss;

/// The threads of a gatherer's runs: at most a limit of tasks download and extract
/// at once, each on a pool thread, and one writer thread stores what they found
/// over one connection, so hundreds of sources need neither hundreds of threads,
/// sockets and connections nor busy waits between writers. Of one host's tasks at
/// most settings::kRequestsPerHost run at once; the others wait in the queue, not
/// on a thread, so the sources of other hosts behind them go ahead. Threads are started as
/// work comes and end when none is left; the queue owns them and joins them. It
/// borrows the tasks: each comes back through takeEnded() once the queue is done
/// with it, stored or stopped.
class RunQueue {
public:
    /// Starts a thread running the function, or throws (std::system_error) when it cannot.
    using ThreadStarter = std::function<std::thread(std::function<void()>)>;

    /// wake is called on a queue thread whenever ended tasks come to wait for
    /// takeEnded() where none waited; it must only post a call to the owner's thread.
    RunQueue(std::string newsFile, std::function<void()> wake);
    /// Stops every task and waits for the queue's threads to end.
    ~RunQueue();
    RunQueue(const RunQueue&) = delete;
    RunQueue& operator=(const RunQueue&) = delete;

    /// Pool threads for the tasks submitted from now on (at least one), and how a
    /// thread is started (empty for std::thread).
    void configure(int threads, ThreadStarter startThread);
    /// Queues tasks; their writer is started first. Queued all at once before any
    /// pool thread starts, so a thread that does start takes every one of them in
    /// turn; only when no pool thread runs and none starts do they fail, at once,
    /// with that error (and are stored as failed). Returns "" when queued, else why
    /// no writer could be started: then nothing is queued, since nothing could be
    /// stored.
    std::string submit(const std::vector<TgetRss*>& tasks);
    /// Drops the queued tasks and asks the others to stop; they come back stopped.
    void stopAll();
    /// The tasks the queue is done with since the last call, in the order they ended.
    /// A task that was asked to stop may not have been stored.
    std::vector<TgetRss*> takeEnded();
    /// Waits up to timeoutMs for every thread of the queue to end; true when none runs.
    bool waitIdle(int timeoutMs);

private:
    struct Thread {
        std::thread thread;
        bool ended = false;
    };

    /// Starts body on a thread of the queue's own (mu held); false, with error, when none starts.
    bool startThread(const char* name, std::function<void()> body, std::string& error);
    void joinEnded(std::unique_lock<std::mutex>& lock);
    void workerLoop();
    /// The first waiting task whose host has a place (mu held), taken from the queue; null when none has.
    TgetRss* takeStartable();
    /// How many waiting tasks could start now, their hosts' places counted (mu held).
    int startableCount() const;
    void writerLoop();
    /// After a task left the pool (mu held): to the writer, or back to the owner when stopped.
    void handOver(TgetRss* task);
    /// Hands tasks back to the owner (mu held); true when the owner must be woken.
    bool giveBack(const std::vector<TgetRss*>& tasks);
    void storeBatch(std::vector<TgetRss*>& jobs, std::unique_ptr<store::Database>& nd,
                    std::optional<store::StoreError>& openError, bool& logReady);

    const std::string m_newsFile;
    const std::function<void()> m_wake;
    ThreadStarter m_startThread;
    std::mutex m_mutex;
    std::condition_variable m_writerWake;
    std::condition_variable m_threadEnded;
    std::list<Thread> m_allThreads;
    int m_limit = 1;
    int m_poolThreads = 0;
    int m_pending = 0; ///< tasks queued or running, not yet with the writer
    bool m_writerRunning = false;
    /// A task with items or page states waits for the writer, or a stop came: the
    /// writer stores what waits now rather than let log rows gather.
    bool m_storeNow = false;
    std::deque<TgetRss*> m_waiting;
    std::set<TgetRss*> m_running;
    std::map<std::string, int, std::less<>> m_hostRunning; ///< running tasks by host
    std::deque<TgetRss*> m_toStore;
    std::vector<TgetRss*> m_ended;
};

} // namespace velmora::gather
