#include "daylist/title_indexer.h"

#include "config/thread_priority.h"
#include "store/database.h"
#include "store/search.h"

#include <atomic>
#include <mutex>

namespace velmora::daylist {

namespace {

// Rows per write transaction: about 20 ms of work, so the gathering's writer never
// waits long for the lock, and few enough commits that indexing a million titles
// stays a matter of seconds.
constexpr int kBatchRows = 2000;

} // namespace

class TitleIndexerWorker : public QObject {
    Q_OBJECT
public:
    explicit TitleIndexerWorker(std::string file) : m_db(std::move(file), "nd") {}

    void run(bool whileNoRun) {
        settings::RunBelowTheWindow();
        try {
            {
                const std::lock_guard lock(m_open);
                if (m_stop)
                    return;
                if (!m_db.isOpen())
                    m_db.open();
            }
            if (whileNoRun && !m_dateIndexChecked) {
                store::EnsureDateIndex(m_db);
                m_dateIndexChecked = true;
            }
            while (!m_stop && store::IndexNewTitles(m_db, kBatchRows) > 0)
                QThread::msleep(2); // lets a waiting writer take the lock between batches
            if (!m_stop)
                emit upToDate();
        } catch (const std::exception& e) {
            if (!m_stop)
                emit failed(QString::fromUtf8(e.what()));
        }
    }

    void stop() {
        m_stop = true;
        const std::lock_guard lock(m_open);
        m_db.interrupt();
    }

    void close() {
        const std::lock_guard lock(m_open);
        m_db.close();
    }

signals:
    void upToDate();
    void failed(const QString& message);

private:
    store::Database m_db;
    std::mutex m_open; // the connection is not closed while another thread interrupts it
    std::atomic<bool> m_stop = false;
    bool m_dateIndexChecked = false;
};

TitleIndexer::TitleIndexer(std::string newsFile, QObject* parent)
    : QObject(parent), m_worker(new TitleIndexerWorker(std::move(newsFile))) {
    m_thread.setObjectName(QStringLiteral("title index"));
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_worker, &TitleIndexerWorker::upToDate, this, &TitleIndexer::upToDate);
    connect(m_worker, &TitleIndexerWorker::failed, this, &TitleIndexer::failed);
    m_thread.start();
}

TitleIndexer::~TitleIndexer() {
    m_worker->stop();
    QMetaObject::invokeMethod(m_worker, [w = m_worker] { w->close(); });
    m_thread.quit();
    m_thread.wait();
}

void TitleIndexer::catchUp(bool whileNoRun) {
    // Queued: requests made while a catch-up runs are served one after another, the
    // later ones finding little or nothing left to do.
    QMetaObject::invokeMethod(m_worker, [w = m_worker, whileNoRun] { w->run(whileNoRun); });
}

} // namespace velmora::daylist

#include "title_indexer.moc"
