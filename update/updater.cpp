#include "update/updater.h"

#include "update/package.h"
#include "update/prompts.h"
#include "update/signature.h"

#include <QAuthenticator>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTimer>

#ifndef VELMORA_UPDATE_KEY
#error "VELMORA_UPDATE_KEY is set by update/CMakeLists.txt from the cache variable of that name"
#endif

namespace velmora::update {
namespace {

constexpr int kTransferTimeoutMs = 30000;
constexpr int kTarTimeoutMs = 120000;
constexpr qint64 kMaxSignatureSize = 64 * 1024;
constexpr qint64 kMaxInfoSize = 64 * 1024;

const QString kPackageFile = QStringLiteral("package.tar.gz");
const QString kStageFolder = QStringLiteral("stage");

QNetworkRequest request(const QUrl& url) {
    QNetworkRequest r(url);
    r.setTransferTimeout(kTransferTimeoutMs);
    r.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    return r;
}

QString fileNameOf(const QUrl& url) {
    const QString name = url.fileName();
    return name.isEmpty() ? url.toString() : name;
}

// tar's listing must be in one known format whatever the user's locale.
bool runTar(const QStringList& arguments, QByteArray* output) {
    QProcess tar;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    tar.setProcessEnvironment(env);
    tar.start(QStringLiteral("tar"), arguments);
    if (!tar.waitForStarted() || !tar.waitForFinished(kTarTimeoutMs)) {
        tar.kill();
        tar.waitForFinished();
        return false;
    }
    if (output)
        *output = tar.readAllStandardOutput();
    return tar.exitStatus() == QProcess::NormalExit && tar.exitCode() == 0;
}

} // namespace

Updater::Updater(Setup setup, Prompts& prompts, QObject* parent)
    : QObject(parent), m_setup(std::move(setup)), m_prompts(prompts), m_retry(new QTimer(this)) {
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, [this] { check(false); });
}

Updater::~Updater() {
    if (m_download) {
        m_download->disconnect(this);
        m_download->abort();
        m_prompts.progressEnd();
    }
    if (m_busy) {
        m_file.reset();
        QDir(tempDir()).removeRecursively();
    }
}

QString Updater::builtInPublicKey() { return QString::fromLatin1(VELMORA_UPDATE_KEY); }

void Updater::setPublicKey(const QString& key) { m_setup.publicKey = key; }

void Updater::startAutomatic(int delaySeconds) {
    if (delaySeconds < 0)
        return;
    m_keepTrying = true;
    m_retry->start(delaySeconds * 1000);
}

void Updater::checkNow() { check(true); }

void Updater::setRetryInterval(int milliseconds) { m_retryMs = milliseconds; }

QString Updater::tempDir() const { return QDir(m_setup.appDir).filePath(QString::fromLatin1(kDownloadFolder)); }

void Updater::setBusy(bool busy) {
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged(busy);
}

void Updater::finish() {
    m_file.reset();
    m_hash.reset();
    m_signature.clear();
    setBusy(false);
}

void Updater::check(bool manual) {
    if (m_busy)
        return;
    m_retry->stop();
    m_cancelled = false;
    setBusy(true);
    if (!m_network) {
        m_network = new QNetworkAccessManager(this);
        connect(m_network, &QNetworkAccessManager::authenticationRequired, this,
                [this](QNetworkReply*, QAuthenticator* auth) {
                    QString user = auth->user(), password;
                    // Left empty, the authenticator makes the request fail, which ends
                    // the check quietly: the user chose not to log in.
                    if (m_prompts.credentials(auth->realm(), &user, &password)) {
                        auth->setUser(user);
                        auth->setPassword(password);
                    }
                });
    }
    QNetworkReply* reply = m_network->get(request(m_setup.infoFile));
    connect(reply, &QNetworkReply::finished, this, [this, reply, manual] { infoArrived(reply, manual); });
}

Updater::Failure Updater::classify(QNetworkReply* reply) const {
    const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    switch (reply->error()) {
    case QNetworkReply::NoError: return Failure::None;
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::ContentGoneError: return Failure::Missing;
    case QNetworkReply::AuthenticationRequiredError: return Failure::Cancelled;
    case QNetworkReply::OperationCanceledError:
        // Also what a transfer timeout looks like.
        if (m_cancelled)
            return Failure::Cancelled;
        return answered ? Failure::LostConnection : Failure::Unreachable;
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError: return answered ? Failure::LostConnection : Failure::Unreachable;
    default: break;
    }
    if (reply->error() >= QNetworkReply::ContentAccessDenied && answered)
        return Failure::ServerError;
    return Failure::LostConnection;
}

void Updater::reportNetworkFailure(Failure failure, QNetworkReply* reply) {
    switch (failure) {
    case Failure::None:
    case Failure::Cancelled: return;
    case Failure::Unreachable: m_prompts.message(QStringLiteral("无法连接到升级服务器，请检查网络连接。")); return;
    case Failure::LostConnection: m_prompts.message(QStringLiteral("与升级服务器的连接中断。")); return;
    case Failure::Missing:
        m_prompts.message(
            QStringLiteral("升级服务器上找不到升级文件“%1”，请稍后再试。").arg(fileNameOf(reply->request().url())));
        return;
    case Failure::ServerError:
        m_prompts.message(QStringLiteral("升级服务器暂时无法提供“%1”（HTTP %2），请稍后再试。")
                              .arg(fileNameOf(reply->request().url()))
                              .arg(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()));
        return;
    }
}

void Updater::infoArrived(QNetworkReply* reply, bool manual) {
    reply->deleteLater();
    const Failure failure = classify(reply);
    // Automatic checks go on until the server has been reached once, whoever
    // started the check that happened to fail.
    if (failure == Failure::Unreachable && m_keepTrying)
        m_retry->start(m_retryMs);
    else
        m_keepTrying = false;
    // Nothing published (yet) is not the user's concern.
    if (failure != Failure::None) {
        if (manual && failure != Failure::Missing)
            reportNetworkFailure(failure, reply);
        finish();
        return;
    }
    const QByteArray body = reply->read(kMaxInfoSize + 1);
    const InfoRead read = body.size() > kMaxInfoSize ? InfoRead{} : ReadInfoFile(body, reply->url());
    if (!read.version.isEmpty() && !IsNewer(read.version, m_setup.currentVersion)) {
        if (manual)
            m_prompts.message(QStringLiteral("您使用的已经是最新版本。"));
        finish();
        return;
    }
    if (!read.info) {
        if (manual)
            m_prompts.message(QStringLiteral("升级服务器上的升级信息有误，暂时无法升级，请稍后再试。"));
        finish();
        return;
    }
    offer(*read.info);
}

void Updater::offer(const UpdateInfo& info) {
    const QString question = QStringLiteral("%1 有新版本 %2 可用（当前版本 %3）。是否现在升级？")
                                 .arg(m_setup.title, info.version, m_setup.currentVersion);
    if (!m_prompts.ask(question, QStringLiteral("开始升级"), QStringLiteral("以后再说"))) {
        finish();
        return;
    }
    if (!ReadPublicKey(m_setup.publicKey)) {
        m_prompts.message(QStringLiteral("本程序没有配置发行者的签名公钥，无法验证升级文件的来源，因此不会自动安装。"
                                         "将为您打开下载页面，请从那里下载新版本。"));
        finish();
        emit pageRequested(info.page);
        return;
    }
    m_info = info;
    QDir(tempDir()).removeRecursively();
    if (!QDir().mkpath(tempDir())) {
        m_prompts.message(QStringLiteral("无法在程序文件夹“%1”中建立临时文件夹，无法升级。请确认有写入权限。")
                              .arg(QDir::toNativeSeparators(m_setup.appDir)));
        finish();
        return;
    }
    fetchSignature();
}

void Updater::fetchSignature() {
    m_cancelled = false;
    QNetworkReply* reply = m_network->get(request(m_info.signature));
    m_download = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { signatureArrived(reply); });
}

void Updater::signatureArrived(QNetworkReply* reply) {
    reply->deleteLater();
    m_download = nullptr;
    const Failure failure = classify(reply);
    if (failure != Failure::None) {
        reportNetworkFailure(failure, reply);
        QDir(tempDir()).removeRecursively();
        finish();
        return;
    }
    m_signature = reply->read(kMaxSignatureSize);
    fetchPackage();
}

void Updater::fetchPackage() {
    m_file = std::make_unique<QFile>(QDir(tempDir()).filePath(kPackageFile));
    if (!m_file->open(QIODevice::WriteOnly)) {
        m_prompts.message(QStringLiteral("无法在程序文件夹中保存下载的升级文件，无法升级。"));
        QDir(tempDir()).removeRecursively();
        finish();
        return;
    }
    m_hash = std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256);
    m_received = 0;
    m_cancelled = false;
    m_tooLong = false;
    m_writeFailed = false;
    QNetworkReply* reply = m_network->get(request(m_info.package));
    m_download = reply;
    connect(reply, &QNetworkReply::readyRead, this, &Updater::packageData);
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this](qint64 received, qint64) { m_prompts.progressUpdate(received, m_info.size); });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { packageArrived(reply); });
    m_prompts.progressBegin(QStringLiteral("正在下载 %1 %2 版……").arg(m_setup.title, m_info.version),
                            [this] { cancelDownload(); });
}

void Updater::packageData() {
    if (!m_download || !m_file || m_tooLong || m_writeFailed)
        return;
    const QByteArray chunk = m_download->readAll();
    m_received += chunk.size();
    // More than announced is already wrong; stop before it fills the disk.
    if (m_received > m_info.size) {
        m_tooLong = true;
        m_download->abort();
        return;
    }
    if (m_file->write(chunk) != chunk.size()) {
        m_writeFailed = true;
        m_download->abort();
        return;
    }
    m_hash->addData(chunk);
}

void Updater::cancelDownload() {
    if (!m_download)
        return;
    m_cancelled = true;
    // Not from inside whatever signal of the reply led here.
    QMetaObject::invokeMethod(m_download.data(), &QNetworkReply::abort, Qt::QueuedConnection);
}

void Updater::packageArrived(QNetworkReply* reply) {
    packageData();
    reply->deleteLater();
    m_download = nullptr;
    m_prompts.progressEnd();
    m_file->close();
    auto give_up = [this](const QString& text) {
        if (!text.isEmpty())
            m_prompts.message(text);
        m_file.reset();
        QDir(tempDir()).removeRecursively();
        finish();
    };
    if (m_cancelled)
        return give_up(QString());
    if (m_writeFailed)
        return give_up(QStringLiteral("无法在程序文件夹中保存下载的升级文件（磁盘可能已满），已删除下载的文件。"));
    if (m_tooLong)
        return give_up(QStringLiteral("下载的升级文件大小不符，已删除下载的文件。"));
    if (const Failure failure = classify(reply); failure != Failure::None) {
        reportNetworkFailure(failure, reply);
        return give_up(QString());
    }
    // The connection can end early without an error being reported; the length the
    // server announced tells a cut from a file of the wrong size.
    if (const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        length.isValid() && m_received < length.toLongLong()) {
        reportNetworkFailure(Failure::LostConnection, reply);
        return give_up(QString());
    }
    if (m_received != m_info.size)
        return give_up(QStringLiteral("下载的升级文件大小不符，已删除下载的文件。"));
    if (m_hash->result() != m_info.sha256)
        return give_up(QStringLiteral("下载的升级文件 SHA-256 校验值不符，已删除下载的文件。"));
    verifyAndInstall();
}

void Updater::verifyAndInstall() {
    const QString package = QDir(tempDir()).filePath(kPackageFile);
    auto give_up = [this](const QString& text) {
        m_prompts.message(text);
        QDir(tempDir()).removeRecursively();
        finish();
    };
    SignatureCheck verdict = SignatureCheck::Malformed;
    QByteArray trustedComment;
    if (QFile file(package); file.open(QIODevice::ReadOnly))
        if (const auto key = ReadPublicKey(m_setup.publicKey))
            verdict = VerifySignature(*key, m_signature, file, &trustedComment);
    if (verdict != SignatureCheck::Valid)
        return give_up(
            QStringLiteral("升级文件的签名验证失败：%1。已删除下载的文件，没有安装。").arg(Describe(verdict)));
    // update.inf is not signed: without this, a server could offer an older,
    // genuinely signed package as the newer version and have it installed.
    const std::optional<QString> signedVersion = SignedVersion(trustedComment);
    if (!signedVersion)
        return give_up(
            QStringLiteral("升级文件的签名没有以规定的格式注明版本，不能证明它是 %1 版。已删除下载的文件，没有安装。")
                .arg(m_info.version));
    if (*signedVersion != m_info.version)
        return give_up(QStringLiteral("升级文件的签名是为 %1 版所作，不能证明它是 %2 版。已删除下载的文件，没有安装。")
                           .arg(*signedVersion, m_info.version));

    QByteArray listingText;
    if (!runTar({QStringLiteral("-tzvPf"), package, QStringLiteral("--numeric-owner"),
                 QStringLiteral("--quoting-style=escape")},
                &listingText))
        return give_up(QStringLiteral("无法读取下载的升级包，已删除下载的文件，没有安装。"));
    const Listing listing = CheckListing(listingText, m_setup.executable);
    if (!listing.problem.isEmpty())
        return give_up(QStringLiteral("升级包内容不安全：%1。已删除下载的文件，没有安装。").arg(listing.problem));

    const QString stage = QDir(tempDir()).filePath(kStageFolder);
    if (!QDir().mkpath(stage) || !runTar({QStringLiteral("-xzf"), package, QStringLiteral("-C"), stage,
                                          QStringLiteral("--no-same-owner"), QStringLiteral("--no-same-permissions")},
                                         nullptr))
        return give_up(QStringLiteral("无法解开下载的升级包，已删除下载的文件，没有安装。"));
    if (const QString problem = CheckStaged(stage, listing.entries); !problem.isEmpty())
        return give_up(QStringLiteral("升级包内容不安全：%1。已删除下载的文件，没有安装。").arg(problem));

    if (const QString problem = Install(m_setup.appDir, stage, listing.entries); !problem.isEmpty())
        return give_up(QStringLiteral("安装升级失败：%1。原来的版本保持不变。").arg(problem));
    QDir(tempDir()).removeRecursively();

    const QString version = m_info.version;
    const bool restart =
        m_prompts.ask(QStringLiteral("%1 已升级到 %2 版，重新启动后生效。是否立即重启？").arg(m_setup.title, version),
                      QStringLiteral("立即重启"), QStringLiteral("稍后"));
    finish();
    if (restart)
        emit restartRequested(QDir(m_setup.appDir).filePath(m_setup.executable));
}

bool Updater::recoverIfNeeded(const QString& appDir) {
    switch (ReadPending(appDir)) {
    case Pending::None:
        // A kept folder without a state never got as far as changing a file.
        DiscardKept(appDir);
        return false;
    case Pending::Installed: WritePending(appDir, Pending::Started); return false;
    case Pending::Installing:
    case Pending::Started: return RollBack(appDir);
    }
    return false;
}

void Updater::confirmStarted(const QString& appDir) {
    const Pending state = ReadPending(appDir);
    if (state == Pending::Installed || state == Pending::Started)
        DiscardKept(appDir);
}

} // namespace velmora::update
