#include "article/copy_keeper.h"

#include "article/article_window.h"
#include "config/thread_priority.h"
#include "store/kept_copies.h"

#include <QDateTime>

#include <stdexcept>

namespace velmora::article {

// Writes what reads gave, on the keeper's own thread with a connection of its own.
class CopyKeeper::Writer : public QObject {
public:
    explicit Writer(const std::string& newsFile) : m_db(newsFile, "keeper writer") {}

    /// Stores the copy a read gave, or counts its failed attempt; "" when written,
    /// else why not, in words for the user.
    QString write(long long newsId, const ReadPage& page, const QString& keptAt) {
        try {
            if (!m_db.isOpen())
                m_db.open();
            if (page.error.isEmpty())
                store::StoreCopy(m_db, {newsId, keptAt.toStdString(), page.address.toString().toStdString(),
                                        page.title.toStdString(), page.byline.toStdString(), page.text.toStdString(),
                                        page.html.toStdString()});
            else
                store::RecordCopyFailure(m_db, newsId, page.error.toStdString());
            return {};
        } catch (const std::exception& e) {
            const QString why = QString::fromUtf8(e.what());
            // The item stays in line, so nothing read is lost for good: the next start reads it again.
            if (why.contains(QLatin1String("disk is full")))
                return QStringLiteral("磁盘已满，全文没有保存，下次启动时再试");
            return QStringLiteral("全文没有保存（%1），下次启动时再试").arg(why);
        }
    }

    void close() { m_db.close(); }

private:
    store::Database m_db;
};

PageReader::~PageReader() = default;

PageReaderMaker LoadPageReaders() {
    static PageReaderMaker maker = nullptr;
    if (!maker)
        maker = reinterpret_cast<PageReaderMaker>(ResolveInArticleModule(kPageReaderMakerName));
    return maker;
}

CopyKeeper::CopyKeeper(const std::string& newsFile, ReaderFactory makeReader, QObject* parent)
    : QObject(parent), m_db(newsFile, "keeper"), m_makeReader(std::move(makeReader)) {
    m_db.open();
    store::EnsureKeptCopies(m_db);
    m_writer = new Writer(newsFile);
    m_writerThread.setObjectName(QStringLiteral("copy writer"));
    m_writer->moveToThread(&m_writerThread);
    connect(&m_writerThread, &QThread::finished, m_writer, &QObject::deleteLater);
    m_writerThread.start();
    // Storing a copy is never urgent; Qt's thread priorities do nothing on Linux, a
    // thread's own nice value does.
    QMetaObject::invokeMethod(m_writer, [] { settings::RunBelowTheWindow(); });
}

CopyKeeper::~CopyKeeper() {
    // A copy already read is written before the keeper goes.
    QMetaObject::invokeMethod(
        m_writer, [w = m_writer] { w->close(); }, Qt::BlockingQueuedConnection);
    m_writerThread.quit();
    m_writerThread.wait();
}

void CopyKeeper::keep(long long newsId) {
    store::QueueCopy(m_db, newsId);
    // Asked for by the user: tried now, even if it failed earlier in this run.
    m_tried.erase(newsId);
    if (!isBusy())
        next();
}

void CopyKeeper::resume() {
    if (!isBusy())
        next();
}

void CopyKeeper::next() {
    m_current = 0;
    for (const store::PendingCopy& item : store::PendingCopies(m_db)) {
        if (m_tried.count(item.newsId))
            continue;
        m_tried.insert(item.newsId);
        const QUrl address(QString::fromStdString(item.link));
        if (!address.isValid() ||
            (address.scheme() != QLatin1String("http") && address.scheme() != QLatin1String("https"))) {
            store::RecordCopyFailure(m_db, item.newsId, "not a web address");
            emit failed(item.newsId, QStringLiteral("不是网页地址"));
            continue;
        }
        if (!m_reader) {
            try {
                m_reader = m_makeReader();
            } catch (const std::exception& e) {
                // Nothing counts as an attempt: the pages were never tried.
                emit failed(item.newsId, QString::fromUtf8(e.what()));
                m_tried.clear();
                emit idle();
                return;
            }
            connect(m_reader.get(), &PageReader::finished, this, &CopyKeeper::onRead);
        }
        m_current = item.newsId;
        m_reader->read(address);
        return;
    }
    m_reader.reset();
    emit idle();
}

void CopyKeeper::onRead(const ReadPage& page) {
    const long long id = m_current;
    const QString keptAt = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QMetaObject::invokeMethod(m_writer, [this, w = m_writer, id, page, keptAt] {
        const QString written = w->write(id, page, keptAt);
        QMetaObject::invokeMethod(this,
                                  [this, id, why = written.isEmpty() ? page.error : written] { onWritten(id, why); });
    });
}

void CopyKeeper::onWritten(long long newsId, const QString& error) {
    if (error.isEmpty())
        emit kept(newsId);
    else
        emit failed(newsId, error);
    try {
        next();
    } catch (const std::exception&) {
        // The line cannot be read now: what is left waits for the next start.
        m_current = 0;
        m_reader.reset();
        emit idle();
    }
}

} // namespace velmora::article
