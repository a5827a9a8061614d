/*
 * Runs one update from check to restart as a chain of asynchronous steps on the Qt event loop.
 * check fetches the info file, infoArrived decides whether there is anything to offer, offer asks
 * the user and fetches the signature, and signatureArrived starts the package download with
 * progress. packageArrived hands over to checkPackage, which runs VerifyPackage on a worker
 * thread. install then plans and applies the install on another worker, and installed reports the
 * result and offers a restart. m_stage records the step, check does nothing unless it is Idle, and
 * every failing path ends in abandon, which clears the temporary folder and returns to Idle.
 */
#include "update/updater.h"

#include "ui_common/prompts.h"
#include "update/package_check.h"
#include "update/signature.h"

#include <QAuthenticator>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QThread>
#include <QTimer>

#ifndef VELMORA_UPDATE_KEY
#error "VELMORA_UPDATE_KEY is set by update/CMakeLists.txt from the cache variable of that name"
#endif

namespace velmora::update {
namespace {

// Upper bounds handed to Download for the two small text files. The package itself is limited by
// the size the info file announces.
constexpr qint64 kMaxSignatureSize = 64 * 1024;
constexpr qint64 kMaxInfoSize = 64 * 1024;

// Both names sit inside tempDir, so removing that one folder discards the download and its
// unpacked files together.
const QString kPackageFile = QStringLiteral("package.tar.gz");
const QString kStageFolder = QStringLiteral("stage");

// The install journal functions take paths as std::string in the local file-name encoding;
// fromNative turns them back for messages.
std::string native(const QString& path) { return QFile::encodeName(path).toStdString(); }
QString fromNative(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// A URL with no file name, such as one ending in "/", is shown whole.
QString fileNameOf(const QUrl& url) {
    const QString name = url.fileName();
    return name.isEmpty() ? url.toString() : name;
}

QString describeStep(const JournalStep& step) {
    const QString path = fromNative(step.path);
    switch (step.kind) {
    case JournalStep::Kind::Folder: return QStringLiteral("无法建立文件夹“%1”").arg(path);
    case JournalStep::Kind::Add: return QStringLiteral("无法放入新的“%1”").arg(path);
    case JournalStep::Kind::Replace: return QStringLiteral("无法替换原来的“%1”").arg(path);
    }
    return {};
}

} // namespace

Updater::Updater(Setup setup, ui::Prompts& prompts, QObject* parent)
    : QObject(parent), m_setup(std::move(setup)), m_prompts(prompts), m_retry(new QTimer(this)) {
    // Each timeout runs an automatic, non-manual check.
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, [this] { check(false); });
}

Updater::~Updater() {
    // Moving files is never left half done; the work ends on its own, quickly.
    if (m_worker) {
        // Disconnecting keeps the thread's finished handler from running on an object being
        // destroyed. wait then lets the work end before it is deleted.
        m_worker->disconnect(this);
        m_worker->wait();
        delete m_worker;
    }
    delete m_download;
    // The progress display is open from FetchingPackage on, which relies on the later stages
    // following it in the enumeration.
    if (m_stage >= Stage::FetchingPackage)
        m_prompts.progressEnd();
    if (m_stage != Stage::Idle)
        QDir(tempDir()).removeRecursively();
}

// The #error above makes the build fail when this key is not defined. setPublicKey can replace it,
// and offer checks it with ReadPublicKey before anything is downloaded.
QString Updater::builtInPublicKey() { return QString::fromLatin1(VELMORA_UPDATE_KEY); }

void Updater::setPublicKey(const QString& key) { m_setup.publicKey = key; }

void Updater::startAutomatic(int delaySeconds) {
    // A negative delay leaves automatic checks off. m_keepTrying makes an unreachable server
    // schedule a retry.
    if (delaySeconds < 0)
        return;
    m_keepTrying = true;
    m_retry->start(delaySeconds * 1000);
}

void Updater::checkNow() { check(true); }

// Used only for the retries after an unreachable server.
void Updater::setRetryInterval(int milliseconds) { m_retryMs = milliseconds; }

// The folder sits inside the program folder, so staged files reach their place by a rename on one
// file system.
QString Updater::tempDir() const { return QDir(m_setup.appDir).filePath(QString::fromLatin1(kDownloadFolder)); }

void Updater::setStage(Stage stage) {
    const bool wasBusy = m_stage != Stage::Idle;
    m_stage = stage;
    // busyChanged is emitted only when the updater goes from Idle to busy or back. ReadingInfo to
    // FetchingSignature emits nothing.
    if (wasBusy != (stage != Stage::Idle))
        emit busyChanged(stage != Stage::Idle);
}

void Updater::abandon(const QString& why) {
    // The refused or broken download is gone before the user reads about it.
    if (m_stage >= Stage::FetchingSignature)
        QDir(tempDir()).removeRecursively();
    m_signature.clear();
    // The message is shown while the stage is still busy, so no other check can start while the
    // box is open. An empty why ends the run quietly.
    if (!why.isEmpty())
        m_prompts.message(why);
    setStage(Stage::Idle);
}

void Updater::check(bool manual) {
    if (m_stage != Stage::Idle)
        return;
    // Stopping the timer keeps a pending automatic retry from firing in the middle of this check.
    m_retry->stop();
    setStage(Stage::ReadingInfo);
    // The network manager is created once, on the first check, and its authentication handler is
    // connected only that once.
    if (!m_network) {
        m_network = new QNetworkAccessManager(this);
        connect(m_network, &QNetworkAccessManager::authenticationRequired, this,
                [this](QNetworkReply*, QAuthenticator* auth) {
                    // The user name is prefilled with the last one tried, and the password starts
                    // empty.
                    QString user = auth->user(), password;
                    // Left empty, the authenticator makes the request fail, which ends
                    // the check quietly: the user chose not to log in.
                    if (m_setup.credentials && m_setup.credentials(auth->realm(), &user, &password)) {
                        auth->setUser(user);
                        auth->setPassword(password);
                    }
                });
    }
    auto* download = new Download(*m_network, m_setup.infoFile, {QString(), kMaxInfoSize, false}, this);
    connect(download, &Download::finished, this, [this, download, manual](const DownloadOutcome& outcome) {
        download->deleteLater();
        infoArrived(outcome, manual);
    });
}

QString Updater::networkFailureText(const DownloadOutcome& outcome) {
    using R = DownloadOutcome::Result;
    switch (outcome.result) {
    case R::Unreachable: return QStringLiteral("无法连接到升级服务器，请检查网络连接。");
    case R::LostConnection: return QStringLiteral("与升级服务器的连接中断。");
    case R::Missing: return QStringLiteral("升级服务器上找不到升级文件“%1”，请稍后再试。").arg(fileNameOf(outcome.url));
    case R::ServerError:
        return QStringLiteral("升级服务器暂时无法提供“%1”（HTTP %2），请稍后再试。")
            .arg(fileNameOf(outcome.url))
            .arg(outcome.httpStatus);
    default: return {};
    }
}

void Updater::infoArrived(const DownloadOutcome& outcome, bool manual) {
    using R = DownloadOutcome::Result;
    // Any result other than Done or TooLong is a network failure.
    const bool network = outcome.result != R::Done && outcome.result != R::TooLong;
    // Automatic checks go on until the server has been reached once, whoever
    // started the check that happened to fail.
    if (outcome.result == R::Unreachable && m_keepTrying)
        m_retry->start(m_retryMs);
    else
        m_keepTrying = false;
    // Nothing published (yet) is not the user's concern.
    if (network)
        return abandon(manual && outcome.result != R::Missing ? networkFailureText(outcome) : QString());
    // An over-long info file is read as nothing, so it falls through to the message about wrong
    // update information.
    const InfoRead read = outcome.result == R::TooLong ? InfoRead{} : ReadInfoFile(outcome.body, outcome.url);
    // m_installedVersion is set only by an install in this session, so an offer no newer than it
    // means the update is already in place.
    if (!read.version.isEmpty() && !m_installedVersion.isEmpty() && !IsNewer(read.version, m_installedVersion)) {
        // Installed already, waiting for the restart the user put off.
        return abandon(manual
                           ? QStringLiteral("%1 %2 版已经安装，重新启动后生效。").arg(m_setup.title, m_installedVersion)
                           : QString());
    }
    if (!read.version.isEmpty() && !IsNewer(read.version, m_setup.currentVersion))
        return abandon(manual ? QStringLiteral("您使用的已经是最新版本。") : QString());
    if (!read.info)
        return abandon(manual ? QStringLiteral("升级服务器上的升级信息有误，暂时无法升级，请稍后再试。") : QString());
    offer(*read.info);
}

void Updater::offer(const UpdateInfo& info) {
    const QString question = QStringLiteral("%1 有新版本 %2 可用（当前版本 %3）。是否现在升级？")
                                 .arg(m_setup.title, info.version, m_setup.currentVersion);
    // Declining ends the run quietly.
    if (!m_prompts.confirmWith(question, QStringLiteral("开始升级"), QStringLiteral("以后再说")))
        return abandon(QString());
    // Both this case and a missing key send the user to the download page instead, and no file is
    // downloaded.
    if (m_packageManaged) {
        abandon(QStringLiteral("本程序是通过系统的软件包管理器安装的，应由软件包管理器升级。将为您打开下载页面。"));
        emit pageRequested(info.page);
        return;
    }
    if (!ReadPublicKey(m_setup.publicKey)) {
        abandon(QStringLiteral("本程序没有配置发行者的签名公钥，无法验证升级文件的来源，因此不会自动安装。"
                               "将为您打开下载页面，请从那里下载新版本。"));
        emit pageRequested(info.page);
        return;
    }
    m_info = info;
    setStage(Stage::FetchingSignature);
    // Leftovers from an earlier run are removed first, so they cannot mix with this download.
    QDir(tempDir()).removeRecursively();
    if (!QDir().mkpath(tempDir()))
        return abandon(QStringLiteral("无法在程序文件夹“%1”中建立临时文件夹，无法升级。请确认有写入权限。")
                           .arg(QDir::toNativeSeparators(m_setup.appDir)));
    m_download = new Download(*m_network, m_info.signature, {QString(), kMaxSignatureSize, false}, this);
    connect(m_download, &Download::finished, this, &Updater::signatureArrived);
}

void Updater::signatureArrived(const DownloadOutcome& outcome) {
    // deleteLater because this slot runs inside the download's own signal, and the pointer is
    // cleared before a new download is stored.
    m_download->deleteLater();
    m_download = nullptr;
    if (outcome.result != DownloadOutcome::Result::Done && outcome.result != DownloadOutcome::Result::TooLong)
        return abandon(networkFailureText(outcome));
    m_signature = outcome.body;
    setStage(Stage::FetchingPackage);
    m_download =
        new Download(*m_network, m_info.package, {QDir(tempDir()).filePath(kPackageFile), m_info.size, true}, this);
    connect(m_download, &Download::progress, this,
            [this](qint64 received, qint64 total) { m_prompts.progressUpdate(received, total); });
    connect(m_download, &Download::finished, this, &Updater::packageArrived);
    // The cancel callback looks at m_download, which packageArrived clears before it closes the
    // display, so a late cancel has nothing to stop.
    m_prompts.progressBegin(QStringLiteral("正在下载 %1 %2 版……").arg(m_setup.title, m_info.version), [this] {
        if (m_download)
            m_download->cancel();
    });
}

void Updater::packageArrived(const DownloadOutcome& outcome) {
    using R = DownloadOutcome::Result;
    m_download->deleteLater();
    m_download = nullptr;
    // The progress display closes before any message box can appear.
    m_prompts.progressEnd();
    switch (outcome.result) {
    case R::Done: return checkPackage();
    case R::Cancelled: return abandon(QString());
    case R::WriteFailed:
        return abandon(QStringLiteral("无法在程序文件夹中保存下载的升级文件（磁盘可能已满），已删除下载的文件。"));
    case R::TooLong:
    case R::WrongSize: return abandon(QStringLiteral("下载的升级文件大小不符，已删除下载的文件。"));
    default: return abandon(networkFailureText(outcome));
    }
}

// One worker at a time: m_worker stays set until the thread finishes, and the destructor waits on
// it. then runs on this object's thread, because the connection's receiver is this.
void Updater::runOffThread(std::function<void()> work, std::function<void()> then) {
    m_worker = QThread::create(std::move(work));
    connect(m_worker, &QThread::finished, this, [this, then = std::move(then)] {
        m_worker->deleteLater();
        m_worker = nullptr;
        then();
    });
    m_worker->start();
}

void Updater::checkPackage() {
    setStage(Stage::Checking);
    // There is no cancel callback, and a total of -1 shows progress of unknown length while the
    // package is checked.
    m_prompts.progressBegin(QStringLiteral("正在检查并安装 %1 %2 版……").arg(m_setup.title, m_info.version), {});
    m_prompts.progressUpdate(0, -1);
    // Everything VerifyPackage needs is copied into package, so the worker reads no member of the
    // updater.
    PackageToCheck package{QDir(tempDir()).filePath(kPackageFile),
                           m_info.sha256,
                           m_signature,
                           m_setup.publicKey,
                           m_info.version,
                           m_setup.executable,
                           m_setup.userFiles,
                           QDir(tempDir()).filePath(kStageFolder)};
    // The shared result is owned by both callbacks, so it lives until the second one has read it.
    auto result = std::make_shared<CheckedPackage>();
    runOffThread([package, result] { *result = VerifyPackage(package); },
                 [this, result] {
                     if (!result->problem.isEmpty()) {
                         m_prompts.progressEnd();
                         return abandon(result->problem);
                     }
                     install(ToPlanned(result->entries));
                 });
}

void Updater::install(const std::vector<PlannedEntry>& entries) {
    setStage(Stage::Installing);
    // Emitted on the updater's thread before any file is moved.
    emit aboutToReplaceFiles();
    // The paths are converted before the thread starts, so the worker touches no member.
    const std::string appDir = native(m_setup.appDir), stage = native(QDir(tempDir()).filePath(kStageFolder));
    auto plan = std::make_shared<InstallPlan>();
    auto outcome = std::make_shared<InstallOutcome>();
    runOffThread(
        [appDir, stage, entries, plan, outcome] {
            *plan = PlanInstall(appDir, stage, entries);
            if (plan->problem == InstallPlan::Problem::None)
                *outcome = ApplyInstall(appDir, stage, plan->steps);
        },
        [this, plan, outcome] {
            m_prompts.progressEnd();
            const QString path = fromNative(plan->path);
            // A plan problem means ApplyInstall never ran, so the program folder is untouched.
            switch (plan->problem) {
            case InstallPlan::Problem::None: return installed(*outcome);
            case InstallPlan::Problem::NotAFolder:
                return abandon(
                    QStringLiteral("安装升级失败：程序文件夹中的“%1”不是文件夹。原来的版本保持不变。").arg(path));
            case InstallPlan::Problem::IsAFolder:
                return abandon(
                    QStringLiteral("安装升级失败：程序文件夹中的“%1”是文件夹。原来的版本保持不变。").arg(path));
            case InstallPlan::Problem::NotStaged:
                return abandon(QStringLiteral("安装升级失败：解压后缺少“%1”。原来的版本保持不变。").arg(path));
            }
        });
}

void Updater::installed(const InstallOutcome& outcome) {
    using R = InstallOutcome::Result;
    // With no failed step recorded, the failure is in writing the journal itself.
    const QString what =
        outcome.failed ? describeStep(*outcome.failed) : QStringLiteral("无法在程序文件夹中记录升级步骤");
    switch (outcome.result) {
    case R::Installed: break;
    case R::Untouched: return abandon(QStringLiteral("安装升级失败：%1。原来的版本保持不变。").arg(what));
    case R::EarlierStuck:
        return abandon(QStringLiteral("安装升级失败：上一次升级替换的文件无法恢复，因此没有安装新版本。"
                                      "程序文件夹保持上一次升级后的状态。"));
    case R::RolledBack: return abandon(QStringLiteral("安装升级失败：%1。原来的版本保持不变。").arg(what));
    case R::RollBackFailed:
        return abandon(QStringLiteral("安装升级失败：%1。恢复原来的版本时也出了错，程序文件夹中可能新旧文件混杂；"
                                      "下次启动时程序会再次尝试恢复原来的版本。")
                           .arg(what));
    }
    // The download is no longer needed once the install has succeeded.
    QDir(tempDir()).removeRecursively();
    m_installedVersion = m_info.version;
    const bool restart = m_prompts.confirmWith(
        QStringLiteral("%1 已升级到 %2 版，重新启动后生效。是否立即重启？").arg(m_setup.title, m_info.version),
        QStringLiteral("立即重启"), QStringLiteral("稍后"));
    // The updater is idle again before the restart is requested.
    abandon(QString());
    if (restart)
        emit restartRequested(QDir(m_setup.appDir).filePath(m_setup.executable));
}

bool Updater::recoverIfNeeded(const QString& appDir) {
    // When the variable is set, the launcher has already recovered. Removing it keeps programs
    // started from here from inheriting it.
    if (qEnvironmentVariableIsSet(kLaunchedVariable)) {
        // The launcher recovered before starting this program; programs this one
        // starts are not the launcher's.
        qunsetenv(kLaunchedVariable);
        return false;
    }
    // The lock object lives until the function returns, so it spans RecoverAtStart.
    FolderLock lock(native(appDir));
    // True only when an interrupted install was rolled back.
    return RecoverAtStart(native(appDir)) == Recovery::RolledBack;
}

void Updater::confirmStarted(const QString& appDir) { ConfirmStarted(native(appDir)); }

} // namespace velmora::update
