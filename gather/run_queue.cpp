#include "gather/run_queue.h"

#include "config/settings.h"
#include "config/thread_priority.h"
#include "gather/fetch_worker.h"
#include "gather/run_log.h"
#include "store/database.h"

#include <chrono>
#include <pthread.h>

namespace velmora::gather {
namespace {

/// The longest a source's log row waits for others to be written with it.
constexpr int kLogGatheringMs = 100;

} // namespace

RunQueue::RunQueue(std::string newsFile, std::function<void()> wake)
    : m_newsFile(std::move(newsFile)), m_wake(std::move(wake)) {}

RunQueue::~RunQueue() {
    stopAll();
    std::list<Thread> threads;
    {
        std::unique_lock lock(m_mutex);
        // A thread of the queue may still start another (a pool thread the writer);
        // wait until none runs, then none can.
        m_threadEnded.wait(lock, [this] {
            for (const Thread& t : m_allThreads)
                if (!t.ended)
                    return false;
            return true;
        });
        threads.swap(m_allThreads);
    }
    for (Thread& t : threads)
        if (t.thread.joinable())
            t.thread.join();
}

void RunQueue::configure(int threads, ThreadStarter startThread) {
    std::lock_guard lock(m_mutex);
    m_limit = threads < 1 ? 1 : threads;
    m_startThread = std::move(startThread);
}

bool RunQueue::waitIdle(int timeoutMs) {
    std::unique_lock lock(m_mutex);
    return m_threadEnded.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
        for (const Thread& t : m_allThreads)
            if (!t.ended)
                return false;
        return true;
    });
}

void RunQueue::joinEnded(std::unique_lock<std::mutex>& lock) {
    std::list<Thread> ended;
    for (auto it = m_allThreads.begin(); it != m_allThreads.end();) {
        const auto next = std::next(it);
        if (it->ended)
            ended.splice(ended.end(), m_allThreads, it);
        it = next;
    }
    lock.unlock();
    // Each has left the queue's code already; what is left of it is its return.
    for (Thread& t : ended)
        if (t.thread.joinable())
            t.thread.join();
    lock.lock();
}

bool RunQueue::startThread(const char* name, std::function<void()> body, std::string& error) {
    m_allThreads.emplace_back();
    Thread* self = &m_allThreads.back();
    auto run = [this, self, name, body = std::move(body)] {
        // Named, so a profiler or top tells the run's threads from the engine's.
        pthread_setname_np(pthread_self(), name);
        // Downloads, parsing and storing never take a core from the window's thread.
        settings::RunBelowTheWindow();
        body();
        std::lock_guard ended(m_mutex);
        self->ended = true;
        m_threadEnded.notify_all();
    };
    // The new thread waits for the lock to come back before it looks at anything.
    try {
        self->thread = m_startThread ? m_startThread(std::move(run)) : std::thread(std::move(run));
        return true;
    } catch (const std::exception& e) {
        m_allThreads.pop_back();
        error = e.what();
        return false;
    }
}

std::string RunQueue::submit(const std::vector<TgetRss*>& tasks) {
    std::unique_lock lock(m_mutex);
    joinEnded(lock);
    std::string error;
    if (!m_writerRunning) {
        if (!startThread(
                "gather writer", [this] { writerLoop(); }, error))
            return error.empty() ? "error" : error;
        m_writerRunning = true;
    }
    m_waiting.insert(m_waiting.end(), tasks.begin(), tasks.end());
    m_pending += static_cast<int>(tasks.size());
    // A thread busy with a task takes no other until it is done: start one for each
    // task that may start now beyond the idle threads, up to the limit. A task whose
    // host is busy is taken later by the thread of that host's task that ends first.
    const auto idle = [this] { return m_poolThreads - static_cast<int>(m_running.size()); };
    const int startable = startableCount();
    while (m_poolThreads < m_limit && idle() < startable) {
        if (!startThread(
                "gather", [this] { workerLoop(); }, error))
            break;
        ++m_poolThreads;
    }
    if (m_poolThreads > 0 || m_waiting.empty())
        return {}; // the running threads take the tasks in turn
    // No pool thread runs and none starts: what waits fails now rather than wait forever.
    while (!m_waiting.empty()) {
        TgetRss* waiting = m_waiting.front();
        m_waiting.pop_front();
        waiting->FailToStart("no thread could be started for the download: " + error);
        handOver(waiting);
    }
    return {};
}

void RunQueue::stopAll() {
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        std::vector<TgetRss*> dropped(m_waiting.begin(), m_waiting.end());
        m_waiting.clear();
        m_pending -= static_cast<int>(dropped.size());
        for (TgetRss* task : dropped)
            task->requestInterruption();
        for (TgetRss* task : m_running)
            task->requestInterruption();
        for (TgetRss* task : m_toStore)
            task->requestInterruption();
        m_storeNow = true;
        wake = giveBack(dropped);
        m_writerWake.notify_all();
    }
    if (wake)
        m_wake();
}

std::vector<TgetRss*> RunQueue::takeEnded() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_ended, {});
}

bool RunQueue::giveBack(const std::vector<TgetRss*>& tasks) {
    const bool wasEmpty = m_ended.empty();
    m_ended.insert(m_ended.end(), tasks.begin(), tasks.end());
    return wasEmpty && !m_ended.empty();
}

int RunQueue::startableCount() const {
    std::map<std::string_view, int> placesTaken;
    int startable = 0;
    for (const TgetRss* task : m_waiting) {
        const auto running = m_hostRunning.find(task->Host);
        int& taken = placesTaken[task->Host];
        if (taken == 0 && running != m_hostRunning.end())
            taken = running->second;
        if (taken < settings::kRequestsPerHost) {
            ++taken;
            ++startable;
        }
    }
    return startable;
}

TgetRss* RunQueue::takeStartable() {
    for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
        TgetRss* task = *it;
        const auto running = m_hostRunning.find(task->Host);
        if (task->isInterruptionRequested() || running == m_hostRunning.end() ||
            running->second < settings::kRequestsPerHost) {
            m_waiting.erase(it);
            return task;
        }
    }
    return nullptr;
}

void RunQueue::workerLoop() {
    std::unique_lock lock(m_mutex);
    while (m_poolThreads <= m_limit) {
        TgetRss* task = takeStartable();
        if (!task)
            break;
        if (!task->isInterruptionRequested()) {
            m_running.insert(task);
            ++m_hostRunning[task->Host];
            lock.unlock();
            task->Execute();
            lock.lock();
            m_running.erase(task);
            if (const auto it = m_hostRunning.find(task->Host); --it->second == 0)
                m_hostRunning.erase(it);
        }
        handOver(task);
    }
    --m_poolThreads;
}

void RunQueue::handOver(TgetRss* task) {
    --m_pending;
    if (task->isInterruptionRequested()) {
        if (m_pending == 0)
            m_writerWake.notify_all();
        if (giveBack({task})) {
            // Only posts a call, so it may run under the lock.
            m_wake();
        }
        return;
    }
    // The writer runs while any task is pending, so it takes this one. It is woken
    // only when it has something to do now: a page to store, the last task, or the
    // first row to log after a quiet spell (which starts its gathering wait).
    const bool first = m_toStore.empty();
    m_toStore.push_back(task);
    if (!task->onlyLogs())
        m_storeNow = true;
    if (first || m_storeNow || m_pending == 0)
        m_writerWake.notify_all();
}

void RunQueue::writerLoop() {
    std::unique_ptr<store::Database> nd;
    std::optional<store::StoreError> openError;
    bool logReady = false;
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Kept while tasks still run, so a run opens its connection once.
        m_writerWake.wait(lock, [this] { return !m_toStore.empty() || m_pending == 0; });
        if (m_toStore.empty())
            break;
        // Rows that only log an outcome (a run of unchanged pages, say) gather for a
        // moment, so that they are written in a few transactions rather than one each.
        m_writerWake.wait_for(lock, std::chrono::milliseconds(kLogGatheringMs),
                              [this] { return m_storeNow || m_pending == 0; });
        m_storeNow = false;
        std::vector<TgetRss*> jobs(m_toStore.begin(), m_toStore.end());
        m_toStore.clear();
        lock.unlock();
        storeBatch(jobs, nd, openError, logReady);
        lock.lock();
        const bool wake = giveBack(jobs);
        if (wake) {
            lock.unlock();
            m_wake();
            lock.lock();
        }
    }
    m_writerRunning = false;
    lock.unlock();
    nd.reset();
}

void RunQueue::storeBatch(std::vector<TgetRss*>& jobs, std::unique_ptr<store::Database>& nd,
                          std::optional<store::StoreError>& openError, bool& logReady) {
    std::vector<TgetRss*> live;
    for (TgetRss* task : jobs)
        // A stop comes at shutdown: leave the database as it is rather than race the exit.
        if (!task->isInterruptionRequested())
            live.push_back(task);
    if (live.empty())
        return;
    if (!nd && !openError) {
        try {
            auto db = std::make_unique<store::Database>(m_newsFile, "nd");
            db->open();
            nd = std::move(db);
        } catch (const store::StoreError& e) {
            openError = e;
        } catch (const std::exception& e) {
            openError = store::StoreError(e.what());
        }
    }
    std::vector<SourceResult> results;
    results.reserve(live.size());
    for (TgetRss* task : live) {
        task->StoreOn(nd.get(), openError ? &*openError : nullptr);
        results.push_back(task->m_result);
    }
    // Logged before any of them is handed back, so whoever reads the log at a run's
    // end finds every source of it. The log is a record, not part of the run: a
    // failure to write it fails no source.
    if (nd) {
        try {
            if (!logReady)
                EnsureRunLog(*nd);
            logReady = true;
            AppendResults(*nd, {}, results);
        } catch (const std::exception&) {
        }
    }
}

} // namespace velmora::gather
