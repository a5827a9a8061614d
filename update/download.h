#pragma once

#include <QByteArray>
#include <QFile>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;

namespace velmora::update {

/// How one download ended.
struct DownloadOutcome {
    enum class Result {
        Done,
        Cancelled,      ///< cancel() was called
        Unreachable,    ///< no answer from the server at all
        LostConnection, ///< the server answered, then the transfer broke off
        Missing,        ///< 404 or 410
        ServerError,    ///< another error status; httpStatus says which
        TooLong,        ///< more arrived than the limit
        WriteFailed,    ///< the file could not be written (a full disk, most often)
        WrongSize       ///< complete, but not the expected size
    };
    Result result = Result::Done;
    int httpStatus = 0;
    QUrl url;
    QByteArray body; ///< what arrived, for a download kept in memory
};

/// One file from the network, into memory (up to a limit) or into a file, with its
/// size checked on the way (the SHA-256 of a large file is checked off the window's
/// thread, see VerifyPackage). Ends with exactly one finished(), also when
/// cancelled; a file that did not arrive whole is removed before that.
class Download : public QObject {
    Q_OBJECT
public:
    struct Target {
        QString file;           ///< "" keeps the download in memory
        qint64 limit = 0;       ///< more than this is refused as it arrives
        bool exactSize = false; ///< limit is the exact size expected
        QByteArray sha256;      ///< expected hash (raw bytes); empty: not checked
    };

    Download(QNetworkAccessManager& network, const QUrl& url, Target target, QObject* parent = nullptr);
    ~Download() override;

    /// Stops the transfer; finished(Cancelled) follows from the event loop.
    void cancel();

signals:
    void progress(qint64 received, qint64 total);
    void finished(const velmora::update::DownloadOutcome& outcome);

private:
    void data();
    void ended();
    DownloadOutcome::Result classify() const;
    void end(DownloadOutcome outcome);

    Target m_target;
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<QFile> m_file;
    QByteArray m_body;
    qint64 m_received = 0;
    bool m_cancelled = false, m_tooLong = false, m_writeFailed = false;
};

} // namespace velmora::update
