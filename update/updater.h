#pragma once

#include "update/info_file.h"

#include <QCryptographicHash>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace velmora::update {

class Prompts;

/// Keeps the program up to date from the maker's site: reads the information file,
/// asks the user, downloads the package and its signature into the program folder,
/// checks size, SHA-256 and the maker's signature (whose trusted comment must name
/// the announced version, so an older package cannot pass as newer), checks the
/// package's listing, unpacks it and moves the new files in, keeping the replaced
/// ones until the new version has shown that it starts (see recoverIfNeeded and
/// confirmStarted). The user's databases are never written. Only one check runs at
/// a time; a request while one runs is ignored.
class Updater : public QObject {
    Q_OBJECT
public:
    struct Setup {
        QUrl infoFile;          ///< the full address of update.inf
        QString currentVersion; ///< this program's version
        QString appDir;         ///< the program folder, which the package replaces
        /// The maker's minisign public key (the base64 line of minisign.pub). Empty:
        /// updates cannot be verified and are never installed.
        QString publicKey = builtInPublicKey();
        QString title = QStringLiteral("Velmora");      ///< the application title, for messages
        QString executable = QStringLiteral("velmora"); ///< started after an update; the package must hold it
    };

    /// prompts must outlive the updater.
    Updater(Setup setup, Prompts& prompts, QObject* parent = nullptr);
    ~Updater() override;

    /// The key this build was configured with (VELMORA_UPDATE_KEY); "" when none.
    static QString builtInPublicKey();
    void setPublicKey(const QString& key);

    /// Checks once after delaySeconds, then every retry interval while the server
    /// is out of reach. Only a newer version is announced.
    void startAutomatic(int delaySeconds);
    /// Checks now and reports every outcome, "no newer version" included (but not
    /// a missing information file).
    void checkNow();
    /// Pause between automatic tries while the server cannot be reached (10 s).
    void setRetryInterval(int milliseconds);
    bool busy() const { return m_busy; }

    /// Call first thing at process start. When the last install is still waiting for
    /// its first start, notes that a start is being tried; when a start was already
    /// tried and never confirmed (or the install was cut short), puts the previous
    /// version's files back. Returns true when it put them back: the files in appDir
    /// are then the previous version, not the one running.
    static bool recoverIfNeeded(const QString& appDir);
    /// Call once the main window is shown: the new version works, so the previous
    /// version's kept files are deleted.
    static void confirmStarted(const QString& appDir);

signals:
    /// A check started (true) or ended with everything that followed it (false).
    void busyChanged(bool busy);
    /// The user wants the new version but it cannot be installed here: open this
    /// http(s) page for them.
    void pageRequested(const QUrl& page);
    /// The update is installed and the user chose to restart: start this program
    /// detached and quit.
    void restartRequested(const QString& program);

private:
    enum class Failure { None, Unreachable, LostConnection, Missing, ServerError, Cancelled };

    void check(bool manual);
    void infoArrived(QNetworkReply* reply, bool manual);
    void offer(const UpdateInfo& info);
    void fetchSignature();
    void signatureArrived(QNetworkReply* reply);
    void fetchPackage();
    void packageData();
    void packageArrived(QNetworkReply* reply);
    void verifyAndInstall();
    void cancelDownload();
    void reportNetworkFailure(Failure failure, QNetworkReply* reply);
    Failure classify(QNetworkReply* reply) const;
    void finish();
    void setBusy(bool busy);
    QString tempDir() const;

    Setup m_setup;
    Prompts& m_prompts;
    QNetworkAccessManager* m_network = nullptr;
    QTimer* m_retry;
    int m_retryMs = 10000;
    bool m_busy = false;
    bool m_keepTrying = false; ///< automatic checks retry until the server answers
    bool m_cancelled = false;
    bool m_tooLong = false;
    bool m_writeFailed = false;
    UpdateInfo m_info;
    QByteArray m_signature;
    QPointer<QNetworkReply> m_download;
    std::unique_ptr<QFile> m_file;
    std::unique_ptr<QCryptographicHash> m_hash;
    qint64 m_received = 0;
};

} // namespace velmora::update
