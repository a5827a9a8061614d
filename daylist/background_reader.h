#pragma once

#include <QObject>
#include <QString>
#include <QThread>

#include <functional>
#include <string>

namespace velmora::store {
class Database;
}

namespace velmora::daylist {

class BackgroundReaderWorker;

/// Reads the news file on a thread of its own, with a connection of its own, so the
/// window never waits on the disk. Requests supersede one another: a newer request
/// drops an older one not yet started, cuts short the statement of one running, and
/// only the newest request's result comes back.
class BackgroundReader : public QObject {
    Q_OBJECT
public:
    /// Tells a job that a newer request has come, so its result will be dropped.
    using Cancelled = std::function<bool()>;
    /// What a request does on the worker: reads through the connection and returns
    /// what the window does with the result, run later on the reader's thread. May throw.
    using Job = std::function<std::function<void()>(store::Database&, const Cancelled&)>;

    explicit BackgroundReader(QObject* parent = nullptr);
    /// Stops the worker, cutting short the statement it runs; drops what is pending.
    ~BackgroundReader() override;

    /// The file the jobs read (opened by the worker at its next job); "" for none.
    void setFile(const std::string& file);
    const std::string& file() const { return m_file; }

    /// Runs a job on the worker; its result is run here unless a newer request came
    /// meanwhile. A job that throws says failed() instead. The reader's thread.
    void request(Job job);
    /// True from a request until its result (or failure) has been handled here.
    bool busy() const { return m_busy; }

signals:
    /// The newest request's result has been handled, or it failed.
    void settled();
    /// The newest request failed: the engine's message. The window keeps what it showed.
    void failed(const QString& message);

private:
    void deliver(quint64 generation, const std::function<void()>& then);
    void deliverFailure(quint64 generation, const QString& message);

    QThread m_thread;
    BackgroundReaderWorker* m_worker;
    std::string m_file;
    quint64 m_latest = 0;
    bool m_busy = false;
};

} // namespace velmora::daylist
