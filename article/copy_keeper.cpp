#include "article/copy_keeper.h"

#include "article/article_window.h"
#include "store/kept_copies.h"

#include <QDateTime>
#include <QTimer>

#include <stdexcept>

namespace velmora::article {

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
}

CopyKeeper::~CopyKeeper() = default;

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
    try {
        if (page.error.isEmpty()) {
            store::StoreCopy(
                m_db, {id, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString(),
                       page.address.toString().toStdString(), page.title.toStdString(), page.byline.toStdString(),
                       page.text.toStdString(), page.html.toStdString()});
            emit kept(id);
        } else {
            store::RecordCopyFailure(m_db, id, page.error.toStdString());
            emit failed(id, page.error);
        }
    } catch (const std::exception& e) {
        emit failed(id, QString::fromUtf8(e.what()));
    }
    // The reader answers from within its own signal: the next page starts after it returns.
    QTimer::singleShot(0, this, [this] {
        try {
            next();
        } catch (const std::exception& e) {
            m_current = 0;
            m_reader.reset();
            emit idle();
        }
    });
}

} // namespace velmora::article
