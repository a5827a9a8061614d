/*
 * Works out health on a worker thread of its own and hands only the newest request's result back
 * to the reader's thread. Each request takes a generation number from m_latest. The worker skips a
 * job whose number is no longer the latest. The queued delivery checks again before it clears
 * m_busy, runs the handler or emits failed, and then emits settled. ReadHealthOfFiles opens its
 * own connections, so it can serve as a request's Work.
 */
#include "sources/health_reader.h"

#include "config/thread_priority.h"
#include "gather/rule_catalogue.h"
#include "sources/catalogue.h"
#include "store/database.h"

#include <memory>

namespace velmora::sources {

HealthReader::HealthReader(QObject* parent) : QObject(parent), m_context(new QObject) {
    m_thread.setObjectName(QStringLiteral("health reader"));
    m_context->moveToThread(&m_thread);
    // Deletes the context through the worker's own event handling once the thread finishes after
    // quit().
    connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_thread.start();
    // It only crunches: the window's thread keeps its core.
    QMetaObject::invokeMethod(m_context, [] { settings::RunBelowTheWindow(); });
}

// Bumping the generation first makes queued jobs and already-posted deliveries stale. wait() then
// blocks only for a job that is already running.
HealthReader::~HealthReader() {
    ++m_latest;
    m_thread.quit();
    m_thread.wait();
}

void HealthReader::request(Work work, Then then) {
    // Example: requests 1 and 2 come in quickly, so job 1 sees m_latest 2 and returns without
    // working.
    const quint64 generation = ++m_latest;
    m_busy = true;
    QMetaObject::invokeMethod(m_context, [this, generation, work = std::move(work), then = std::move(then)] {
        if (generation != m_latest)
            return; // a newer request is queued behind this one
        const auto deliver = [this, generation](std::function<void()> handle) {
            QMetaObject::invokeMethod(
                this,
                [this, generation, handle = std::move(handle)] {
                    if (generation != m_latest)
                        return;
                    m_busy = false;
                    handle();
                    emit settled();
                },
                Qt::QueuedConnection);
        };
        try {
            // The result sits behind a shared pointer, so copying the std::function handler shares
            // one vector instead of duplicating it.
            auto health = std::make_shared<std::vector<SourceHealth>>(work());
            deliver([then, health] { then(std::move(*health)); });
        } catch (const std::exception& e) {
            deliver([this, message = QString::fromUtf8(e.what())] { emit failed(message); });
        }
    });
}

std::vector<SourceHealth> ReadHealthOfFiles(const std::string& catalogueFile, const std::string& newsFile) {
    store::Database cd(catalogueFile, "cd");
    cd.open();
    const std::vector<CatalogueRow> rows = ReadCatalogue(cd);
    const std::vector<extract::ListingRule> rules = gather::LoadRules(cd);
    store::Database nd(newsFile, "nd");
    nd.open();
    return HealthOfAll(rows, ReadHealthResults(nd), rules);
}

} // namespace velmora::sources
