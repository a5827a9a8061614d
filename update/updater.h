#pragma once

#include "update/download.h"
#include "update/info_file.h"
#include "update/install_journal.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

class QNetworkAccessManager;
class QThread;
class QTimer;

namespace velmora::ui {
class Prompts;
}

namespace velmora::update {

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
        /// The user's own files in the program folder (databases, settings): a
        /// package holding one of these names, in any folder, is refused.
        QStringList userFiles;
        /// Asks for a user name and password for a protected server; false when the
        /// user cancels. user and password hold the last ones tried, or are empty.
        /// Unset: every login is cancelled. AskCredentials is the dialog for it.
        std::function<bool(const QString& realm, QString* user, QString* password)> credentials;
    };

    /// prompts must outlive the updater.
    Updater(Setup setup, ui::Prompts& prompts, QObject* parent = nullptr);
    ~Updater() override;

    /// The key this build was configured with (VELMORA_UPDATE_KEY); "" when none.
    static QString builtInPublicKey();
    void setPublicKey(const QString& key);
    /// A copy installed and updated by the system's package manager: a newer
    /// version is still announced, but accepting it opens the download page
    /// instead of writing into the program folder.
    void setPackageManaged(bool managed) { m_packageManaged = managed; }
    bool packageManaged() const { return m_packageManaged; }

    /// Checks once after delaySeconds, then every retry interval while the server
    /// is out of reach. Only a newer version is announced.
    void startAutomatic(int delaySeconds);
    /// Checks now and reports every outcome, "no newer version" included (but not
    /// a missing information file).
    void checkNow();
    /// Pause between automatic tries while the server cannot be reached (10 s).
    void setRetryInterval(int milliseconds);
    bool busy() const { return m_stage != Stage::Idle; }

    /// Call first thing at process start. Started by the launcher (the usual way),
    /// recovery was the launcher's and this does nothing. Otherwise, holding the
    /// folder's lock: when the last install is still waiting for its first start,
    /// notes that a start is being tried; when a start was already tried and never
    /// confirmed (or the install was cut short), puts the previous version's files
    /// back. True only when a file was put back and the install forgotten: the files
    /// in appDir are then the previous version, not the one running.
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
    /// Files of the program folder are about to be replaced by the new version's:
    /// whatever the running program would still load from there later (its article
    /// module) must be loaded now. Emitted on the updater's thread, just before.
    void aboutToReplaceFiles();

private:
    /// Where a check stands; one at a time.
    enum class Stage { Idle, ReadingInfo, FetchingSignature, FetchingPackage, Checking, Installing };

    void check(bool manual);
    void infoArrived(const DownloadOutcome& outcome, bool manual);
    void offer(const UpdateInfo& info);
    void signatureArrived(const DownloadOutcome& outcome);
    void packageArrived(const DownloadOutcome& outcome);
    void checkPackage();
    void install(const std::vector<PlannedEntry>& entries);
    void installed(const InstallOutcome& outcome);
    /// Ends the check: the download is deleted first, then why (if any) is said.
    void abandon(const QString& why);
    static QString networkFailureText(const DownloadOutcome& outcome);
    void runOffThread(std::function<void()> work, std::function<void()> then);
    void setStage(Stage stage);
    QString tempDir() const;

    Setup m_setup;
    ui::Prompts& m_prompts;
    QNetworkAccessManager* m_network = nullptr;
    QTimer* m_retry;
    int m_retryMs = 10000;
    Stage m_stage = Stage::Idle;
    bool m_packageManaged = false;
    bool m_keepTrying = false; ///< automatic checks retry until the server answers
    UpdateInfo m_info;
    QByteArray m_signature;
    QPointer<Download> m_download;
    QPointer<QThread> m_worker;
    /// The version this process installed and the user has not restarted into yet.
    QString m_installedVersion;
};

} // namespace velmora::update
