#pragma once

#include "article/page_reader.h"
#include "store/database.h"

#include <QObject>
#include <QThread>

#include <functional>
#include <memory>
#include <unordered_set>

namespace velmora::article {

/// Keeps readable copies of filed items: items wait in line in the news database,
/// one page is read at a time by a reader made when the line has work, and the
/// reader (with its page process) goes when the line is empty. A failed item waits
/// for the next start, three attempts in all. What a read gave is written (a copy of
/// up to 2 MB and its index entries) by a thread of the keeper's own, so the window
/// never waits on it; the next page is read once it is written.
class CopyKeeper : public QObject {
    Q_OBJECT
public:
    /// Makes a reader; may throw std::runtime_error (the module cannot be loaded).
    using ReaderFactory = std::function<std::unique_ptr<PageReader>()>;

    /// Opens its own connections to the news file and makes the copies' tables where
    /// the file has none. Throws StoreError.
    CopyKeeper(const std::string& newsFile, ReaderFactory makeReader, QObject* parent = nullptr);
    ~CopyKeeper() override;

    /// Puts an item in line (again) and starts reading when idle. Throws StoreError.
    void keep(long long newsId);
    /// Starts on the items left in line by an earlier run. Throws StoreError.
    void resume();
    /// True while a page is being read.
    bool isBusy() const { return m_current != 0; }

signals:
    /// An item's copy was stored.
    void kept(long long newsId);
    /// An item's page could not be kept this time: it could not be read, or its copy
    /// could not be written (the item then stays in line for the next start).
    void failed(long long newsId, const QString& why);
    /// The line is empty and the reader is gone.
    void idle();

private:
    class Writer;

    void next();
    void onRead(const ReadPage& page);
    void onWritten(long long newsId, const QString& error);

    store::Database m_db;
    ReaderFactory m_makeReader;
    std::unique_ptr<PageReader> m_reader;
    long long m_current = 0;
    /// Items tried in this run; a failure is tried again at the next start only.
    std::unordered_set<long long> m_tried;
    /// Owned by its thread: deleted when the thread ends.
    Writer* m_writer = nullptr;
    QThread m_writerThread;
};

} // namespace velmora::article
