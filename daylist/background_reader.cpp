/*
 * Runs read jobs on a dedicated QThread through a worker object that owns its own database
 * connection, and hands results back to the reader's thread by queued calls. Each request takes a
 * generation number from m_latest. The worker's copy of the newest number, set by supersede before
 * the job is queued, decides whether a job is skipped, interrupted or delivered. deliver and
 * deliverFailure check the reader's own copy once more, so a result that lost a race while queued
 * back is still dropped.
 */
#include "daylist/background_reader.h"

#include "store/database.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace velmora::daylist {

class BackgroundReaderWorker : public QObject {
public:
    // Runs on the worker thread; m_running marks the job as interruptible until it ends.
    void run(quint64 generation, const std::string& file, const BackgroundReader::Job& job,
             const std::function<void(std::function<void()>)>& done, const std::function<void(QString)>& fail) {
        {
            const std::lock_guard lock(m_guard);
            if (generation != m_latest)
                return; // a newer request is queued behind this one
            m_running = generation;
        }
        try {
            // The connection is opened again only when the file changed. It is built outside the
            // lock and swapped in under it, so supersede never interrupts a half-made connection.
            if (!m_db || m_db->fileName() != file) {
                auto db = std::make_unique<store::Database>(file, "nd");
                db->open();
                const std::lock_guard lock(m_guard);
                m_db = std::move(db);
            }
            // Reads the atomic m_latest, which supersede may change from another thread at any
            // moment while the job runs.
            const BackgroundReader::Cancelled cancelled = [this, generation] { return generation != m_latest; };
            std::function<void()> then = job(*m_db, cancelled);
            // A result finished after a newer request came is discarded here rather than sent
            // back.
            if (!cancelled())
                done(std::move(then));
        } catch (const std::exception& e) {
            // An exception from a superseded job, which the interrupt may cause, is dropped
            // silently.
            if (generation == m_latest)
                fail(QString::fromUtf8(e.what()));
        }
        // Cleared under the lock, so supersede stops interrupting once no job runs.
        const std::lock_guard lock(m_guard);
        m_running = 0;
    }

    /// A newer request: the one running is cut short. Any thread.
    void supersede(quint64 generation) {
        const std::lock_guard lock(m_guard);
        m_latest = generation;
        // Only an older job is interrupted; an interrupt reaching no statement is forgotten
        // by the engine when the next one starts.
        if (m_running != 0 && m_running < generation && m_db)
            m_db->interrupt();
    }

    void close() {
        const std::lock_guard lock(m_guard);
        m_db.reset();
    }

private:
    std::mutex m_guard; // the connection is not closed or replaced while another thread interrupts it
    std::unique_ptr<store::Database> m_db;
    // Atomic because the cancellation check reads it without the lock while supersede writes it.
    std::atomic<quint64> m_latest = 0;
    // Generation of the job now running, 0 when idle; generations start at 1, so 0 never names a
    // job.
    quint64 m_running = 0;
};

// The worker has no parent so that it can move to the thread, and it is deleted on that thread
// once the thread finishes.
BackgroundReader::BackgroundReader(QObject* parent) : QObject(parent), m_worker(new BackgroundReaderWorker) {
    m_thread.setObjectName(QStringLiteral("list reader"));
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    // The window waits for what this thread reads, so it runs at the window's priority.
    m_thread.start();
}

BackgroundReader::~BackgroundReader() {
    // A fresh generation makes any queued job skip and interrupts the running one. close is queued
    // behind it, so the connection is destroyed on the worker thread before quit and wait end the
    // thread.
    m_worker->supersede(++m_latest);
    QMetaObject::invokeMethod(m_worker, [w = m_worker] { w->close(); });
    m_thread.quit();
    m_thread.wait();
}

void BackgroundReader::setFile(const std::string& file) { m_file = file; }

void BackgroundReader::request(Job job) {
    // Called on the reader's thread. supersede runs directly, before the job is queued, so a
    // running older job is interrupted at once rather than when the queue reaches the new one.
    const quint64 generation = ++m_latest;
    m_busy = true;
    m_worker->supersede(generation);
    // The file is copied into the call, so a later setFile does not change what this request
    // reads.
    QMetaObject::invokeMethod(m_worker, [this, w = m_worker, generation, file = m_file, job = std::move(job)] {
        w->run(
            generation, file, job,
            [this, generation](std::function<void()> then) {
                QMetaObject::invokeMethod(
                    this, [this, generation, then = std::move(then)] { deliver(generation, then); },
                    Qt::QueuedConnection);
            },
            [this, generation](QString message) {
                QMetaObject::invokeMethod(
                    this, [this, generation, message = std::move(message)] { deliverFailure(generation, message); },
                    Qt::QueuedConnection);
            });
    });
}

// Checked again here because a newer request may have come while the result was queued; m_busy is
// cleared only for the newest request.
void BackgroundReader::deliver(quint64 generation, const std::function<void()>& then) {
    if (generation != m_latest)
        return;
    m_busy = false;
    try {
        if (then)
            then();
    } catch (const std::exception& e) {
        // An exception from the window's part is reported as a failure, and settled is still
        // emitted.
        emit failed(QString::fromUtf8(e.what()));
    }
    emit settled();
}

void BackgroundReader::deliverFailure(quint64 generation, const QString& message) {
    if (generation != m_latest)
        return;
    m_busy = false;
    emit failed(message);
    emit settled();
}

} // namespace velmora::daylist
