#pragma once

#include "sources/source_health.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <vector>

namespace velmora::sources {

/// Works out sources' health on a thread of its own, below the window's priority, so
/// a window showing the catalogue never waits on the run log. Requests supersede one
/// another: one not yet started is dropped, and only the newest request's result
/// comes back.
class HealthReader : public QObject {
    Q_OBJECT
public:
    /// What a request does on the worker; may throw.
    using Work = std::function<std::vector<SourceHealth>()>;
    /// What is done with the result, on the reader's thread.
    using Then = std::function<void(std::vector<SourceHealth>)>;

    explicit HealthReader(QObject* parent = nullptr);
    /// Waits for the request running (its query is bounded); drops what is pending.
    ~HealthReader() override;

    /// Runs work on the worker and then with its result here, unless a newer request
    /// came meanwhile; work that throws says failed() instead. The reader's thread.
    void request(Work work, Then then);
    /// True from a request until its result (or failure) has been handled.
    bool busy() const { return m_busy; }

signals:
    /// The newest request's result has been handled, or it failed.
    void settled();
    /// The newest request failed: the engine's message.
    void failed(const QString& message);

private:
    QThread m_thread;
    QObject* m_context;
    std::atomic<quint64> m_latest = 0;
    bool m_busy = false;
};

/// The health of each row of the catalogue file, from the run log of the news file,
/// each read through a connection of its own (so a worker may call it). Throws StoreError.
std::vector<SourceHealth> ReadHealthOfFiles(const std::string& catalogueFile, const std::string& newsFile);

} // namespace velmora::sources
