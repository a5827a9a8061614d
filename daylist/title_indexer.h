#pragma once

#include <QObject>
#include <QString>
#include <QThread>

#include <memory>
#include <string>

namespace velmora::daylist {

class TitleIndexerWorker;

/// Keeps the title index of a news file up to date on a thread of its own, below
/// the window's priority, with a connection of its own: the titles stored since the
/// last batch are indexed a batch per write transaction, so a writer waits at most
/// one batch. Until it is done, searches read the rows it has not reached.
class TitleIndexer : public QObject {
    Q_OBJECT
public:
    explicit TitleIndexer(std::string newsFile, QObject* parent = nullptr);
    /// Stops the worker, cutting short the statement it runs.
    ~TitleIndexer() override;

    /// Indexes whatever is not indexed yet, then goes idle. With whileNoRun (no update
    /// run writing), also makes the date index the search reads common texts by, where
    /// the file has none: seconds of holding the write lock on a large older file. A
    /// call while it runs makes it look again once done. UI thread.
    void catchUp(bool whileNoRun = false);

signals:
    /// Every stored title is indexed (as of the end of the last catch-up).
    void upToDate();
    /// The index could not be brought up to date: the engine's message. Searches keep
    /// reading the rows not indexed; the next catch-up tries again.
    void failed(const QString& message);

private:
    QThread m_thread;
    TitleIndexerWorker* m_worker;
};

} // namespace velmora::daylist
