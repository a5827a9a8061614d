#include "gather/run_queue.h"

#include "config/thread_priority.h"
#include "gather/fetch_worker.h"
#include "gather/run_log.h"
#include "store/database.h"

#include <chrono>
#include <thread>

namespace velmora::gather {
namespace {

// Tasks and pool threads alive in the process, so the program can let them wind
// down at its end and tests can wait for every thread to be gone.
std::mutex g_liveMutex;
std::condition_variable g_liveChanged;
int g_live = 0;

void addLive(int delta) {
    std::lock_guard lock(g_liveMutex);
    g_live += delta;
    if (g_live == 0)
        g_liveChanged.notify_all();
}

} // namespace

RunQueue::RunQueue(std::string newsFile) : m_newsFile(std::move(newsFile)) {}

void RunQueue::configure(int threads, ThreadStarter startThread) {
    std::lock_guard lock(m_mutex);
    m_limit = threads < 1 ? 1 : threads;
    m_startThread = std::move(startThread);
}

bool RunQueue::waitForAll(int timeoutMs) {
    std::unique_lock lock(g_liveMutex);
    return g_liveChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return g_live == 0; });
}

void RunQueue::taskCreated() { addLive(1); }

void RunQueue::finish(TgetRss* task) {
    task->deleteLater();
    addLive(-1);
}

bool RunQueue::startThread(const std::function<void()>& body, std::string& error) {
    ThreadStarter starter;
    {
        std::lock_guard lock(m_mutex);
        starter = m_startThread;
    }
    addLive(1);
    // The thread holds the queue, so a gatherer may go while its tasks still run.
    auto run = [self = shared_from_this(), body]() mutable {
        // Downloads, parsing and storing never take a core from the window's thread.
        settings::RunBelowTheWindow();
        body();
        self.reset();
        addLive(-1);
    };
    try {
        if (starter)
            starter(std::move(run));
        else
            std::thread(std::move(run)).detach();
        return true;
    } catch (const std::exception& e) {
        addLive(-1);
        error = e.what();
        return false;
    }
}

void RunQueue::submit(const std::vector<TgetRss*>& tasks) {
    std::unique_lock lock(m_mutex);
    m_waiting.insert(m_waiting.end(), tasks.begin(), tasks.end());
    m_pending += static_cast<int>(tasks.size());
    std::string error;
    // A thread busy with a task takes no other until it is done: start one for each
    // waiting task beyond the idle ones, up to the limit.
    const auto idle = [this] { return m_threads - static_cast<int>(m_running.size()); };
    while (m_threads < m_limit && idle() < static_cast<int>(m_waiting.size())) {
        ++m_threads;
        lock.unlock();
        const bool started = startThread([this] { workerLoop(); }, error);
        lock.lock();
        if (!started) {
            --m_threads;
            break;
        }
    }
    if (m_threads > 0 || m_waiting.empty())
        return; // the running threads take the tasks in turn
    // No thread runs and none starts: what waits fails now rather than wait forever.
    while (!m_waiting.empty()) {
        TgetRss* waiting = m_waiting.front();
        m_waiting.pop_front();
        waiting->FailToStart("no thread could be started for the download: " + error);
        handOver(lock, waiting);
    }
}

void RunQueue::stopAll() {
    std::deque<TgetRss*> dropped;
    {
        std::lock_guard lock(m_mutex);
        dropped.swap(m_waiting);
        m_pending -= static_cast<int>(dropped.size());
        for (TgetRss* task : m_running)
            task->requestInterruption();
        for (TgetRss* task : m_toStore)
            task->requestInterruption();
        m_writerWake.notify_all();
    }
    for (TgetRss* task : dropped) {
        task->requestInterruption();
        finish(task);
    }
}

void RunQueue::workerLoop() {
    std::unique_lock lock(m_mutex);
    while (!m_waiting.empty() && m_threads <= m_limit) {
        TgetRss* task = m_waiting.front();
        m_waiting.pop_front();
        if (!task->isInterruptionRequested()) {
            m_running.insert(task);
            lock.unlock();
            task->Execute();
            lock.lock();
            m_running.erase(task);
        }
        handOver(lock, task);
    }
    --m_threads;
}

void RunQueue::handOver(std::unique_lock<std::mutex>& lock, TgetRss* task) {
    --m_pending;
    m_writerWake.notify_all();
    if (task->isInterruptionRequested()) {
        lock.unlock();
        finish(task);
        lock.lock();
        return;
    }
    m_toStore.push_back(task);
    if (m_writerRunning)
        return;
    m_writerRunning = true;
    lock.unlock();
    std::string error;
    const bool started = startThread([this] { writerLoop(); }, error);
    lock.lock();
    if (started)
        return;
    // No writer thread: what waits is stored here, over a connection of this thread's own.
    m_writerRunning = false;
    std::vector<TgetRss*> jobs(m_toStore.begin(), m_toStore.end());
    m_toStore.clear();
    lock.unlock();
    {
        std::unique_ptr<store::Database> nd;
        std::optional<store::StoreError> openError;
        storeBatch(jobs, nd, openError);
    }
    lock.lock();
}

void RunQueue::writerLoop() {
    std::unique_ptr<store::Database> nd;
    std::optional<store::StoreError> openError;
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Kept while tasks still run, so a run opens its connection once.
        m_writerWake.wait(lock, [this] { return !m_toStore.empty() || m_pending == 0; });
        if (m_toStore.empty())
            break;
        std::vector<TgetRss*> jobs(m_toStore.begin(), m_toStore.end());
        m_toStore.clear();
        lock.unlock();
        storeBatch(jobs, nd, openError);
        lock.lock();
    }
    m_writerRunning = false;
    lock.unlock();
    nd.reset();
}

void RunQueue::storeBatch(std::vector<TgetRss*>& jobs, std::unique_ptr<store::Database>& nd,
                          std::optional<store::StoreError>& openError) {
    std::vector<TgetRss*> live;
    for (TgetRss* task : jobs) {
        // A stop comes at shutdown: leave the database as it is rather than race the exit.
        if (task->isInterruptionRequested())
            finish(task);
        else
            live.push_back(task);
    }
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
    // Logged before any of them reports, so whoever reads the log at a run's end
    // finds every source of it. The log is a record, not part of the run: a failure
    // to write it fails no source.
    if (nd) {
        try {
            RecordResults(*nd, {}, results);
        } catch (const std::exception&) {
        }
    }
    for (TgetRss* task : live) {
        if (!task->isInterruptionRequested()) {
            std::lock_guard report(TgetRss::reportMutex());
            emit task->workDone(QString::fromStdString(task->DateText), task->m_result);
        }
        finish(task);
    }
}

} // namespace velmora::gather
