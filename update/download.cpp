#include "update/download.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace velmora::update {
namespace {

constexpr int kTransferTimeoutMs = 30000;
// What the reply holds before the network waits for it to be read: each readyRead then
// copies and writes at most this much on the window's thread, so a fast server (a
// loopback mirror, a local network) cannot hand it megabytes in one go.
constexpr qint64 kReadBufferBytes = 256 * 1024;

} // namespace

Download::Download(QNetworkAccessManager& network, const QUrl& url, Target target, QObject* parent)
    : QObject(parent), m_target(std::move(target)) {
    if (!m_target.file.isEmpty()) {
        m_file = std::make_unique<QFile>(m_target.file);
        // Unbuffered: a write the disk refuses fails at once, not unseen at close.
        if (!m_file->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            m_writeFailed = true;
            QMetaObject::invokeMethod(
                this,
                [this, url] {
                    end({DownloadOutcome::Result::WriteFailed, 0, url, {}});
                },
                Qt::QueuedConnection);
            return;
        }
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(kTransferTimeoutMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    m_reply = network.get(request);
    m_reply->setReadBufferSize(kReadBufferBytes);
    connect(m_reply, &QNetworkReply::readyRead, this, &Download::data);
    connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        emit progress(received, m_target.exactSize ? m_target.limit : total);
    });
    connect(m_reply, &QNetworkReply::finished, this, &Download::ended);
}

Download::~Download() {
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
    if (m_file) {
        m_file->close();
        m_file->remove();
    }
}

void Download::cancel() {
    if (!m_reply)
        return;
    m_cancelled = true;
    // Not from inside whatever signal of the reply led here.
    QMetaObject::invokeMethod(m_reply.data(), &QNetworkReply::abort, Qt::QueuedConnection);
}

void Download::data() {
    if (!m_reply || m_tooLong || m_writeFailed)
        return;
    const QByteArray chunk = m_reply->readAll();
    m_received += chunk.size();
    // More than expected is already wrong; stop before it fills the disk.
    if (m_received > m_target.limit) {
        m_tooLong = true;
        m_reply->abort();
        return;
    }
    if (m_file) {
        if (m_file->write(chunk) != chunk.size()) {
            m_writeFailed = true;
            m_reply->abort();
            return;
        }
    } else {
        m_body += chunk;
    }
}

DownloadOutcome::Result Download::classify() const {
    using R = DownloadOutcome::Result;
    const bool answered = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    switch (m_reply->error()) {
    case QNetworkReply::NoError: return R::Done;
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::ContentGoneError: return R::Missing;
    case QNetworkReply::AuthenticationRequiredError: return R::Cancelled;
    case QNetworkReply::OperationCanceledError:
        // Also what a transfer timeout looks like.
        if (m_cancelled)
            return R::Cancelled;
        return answered ? R::LostConnection : R::Unreachable;
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError: return answered ? R::LostConnection : R::Unreachable;
    default: break;
    }
    if (m_reply->error() >= QNetworkReply::ContentAccessDenied && answered)
        return R::ServerError;
    return R::LostConnection;
}

void Download::ended() {
    using R = DownloadOutcome::Result;
    data();
    QNetworkReply* reply = m_reply;
    reply->deleteLater();
    DownloadOutcome out;
    out.url = reply->request().url();
    out.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The file is complete only once it is closed without an error: a disk that
    // fills up may say so only now.
    if (m_file && !m_writeFailed && (!m_file->flush() || m_file->error() != QFileDevice::NoError))
        m_writeFailed = true;
    if (m_file) {
        m_file->close();
        m_writeFailed = m_writeFailed || m_file->error() != QFileDevice::NoError;
    }
    const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    if (m_cancelled)
        out.result = R::Cancelled;
    else if (m_writeFailed)
        out.result = R::WriteFailed;
    else if (m_tooLong)
        out.result = m_target.exactSize ? R::WrongSize : R::TooLong;
    else if (const R failure = classify(); failure != R::Done)
        out.result = failure;
    // The connection can end early without an error being reported; the length the
    // server announced tells a cut from a file of the wrong size.
    else if (announced > 0 && m_received < announced)
        out.result = R::LostConnection;
    else if (m_target.exactSize && m_received != m_target.limit)
        out.result = R::WrongSize;
    m_reply = nullptr;
    out.body = std::move(m_body);
    end(std::move(out));
}

void Download::end(DownloadOutcome outcome) {
    if (m_file && outcome.result != DownloadOutcome::Result::Done)
        m_file->remove();
    m_file.reset();
    emit finished(outcome);
}

} // namespace velmora::update
