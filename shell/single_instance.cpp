/*
 * Keeps one running copy per data folder. claim takes the folder's lock file and listens on a
 * local socket named from the folder and the user id. A later start that cannot claim calls
 * handOver, which sends one JSON line with the token and an optional absolute file path, then
 * waits for an "ok" line. On the running copy, answer reads that line, replies, and emits the two
 * signals.
 */
#include "shell/single_instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QThread>

#include <unistd.h>

namespace velmora::shell {
namespace {

// A request is one line of JSON; the answer is one line "ok".
constexpr qint64 kMaxRequestBytes = 64 * 1024;

} // namespace

QString FileArgument(const QStringList& arguments) {
    // Index 0 is the program's name, and "--data-dir" also skips its value. So for "app --data-dir
    // /d feed.txt" the result is "feed.txt". Nothing after "--webEngineArgs" is looked at.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        if (a == QLatin1String("--webEngineArgs"))
            break;
        if (a == QLatin1String("--data-dir"))
            ++i;
        else if (!a.startsWith(QLatin1Char('-')) && !a.isEmpty())
            return a;
    }
    return {};
}

SingleInstance::SingleInstance(const QString& dataDir, QObject* parent)
    : QObject(parent), m_name(serverName(dataDir)), m_lock(QDir(dataDir).filePath(QStringLiteral("velmora.lock"))) {
    // Only a lock whose process is gone is stale, however old it is.
    m_lock.setStaleLockTime(0);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::answer);
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverName(const QString& dataDir) {
    const QFileInfo info(dataDir);
    // A folder that does not exist yet has no canonical path, so its absolute path is hashed
    // instead.
    const QString canonical = info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
    const QByteArray hash = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("velmora-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash));
}

bool SingleInstance::claim(int waitMs) {
    // Only a plain lock failure means another copy holds the folder. Any other lock error falls
    // through, and this start takes the folder.
    if (!m_lock.tryLock(waitMs) && m_lock.error() == QLockFile::LockFailedError)
        return false;
    // A socket left by a copy that died would stop listen().
    QLocalServer::removeServer(m_name);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    m_server.listen(m_name);
    return true;
}

bool SingleInstance::handOver(const QString& file, const QByteArray& activationToken, int timeoutMs) {
    QJsonObject request{{QStringLiteral("token"), QString::fromUtf8(activationToken)}};
    if (!file.isEmpty())
        request.insert(QStringLiteral("file"), QFileInfo(file).absoluteFilePath());
    const QByteArray line = QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n';
    // The running copy may still be starting and not listening yet: try again until
    // the time is up.
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(m_name);
        // Each attempt waits at most a second, or less near the deadline, so a listener that is
        // late can still be reached on a later try.
        if (socket.waitForConnected(static_cast<int>(std::min<qint64>(deadline.remainingTime(), 1000)))) {
            socket.write(line);
            socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()));
            // Waits until a whole answer line is there or no more data comes before the deadline.
            while (!socket.canReadLine() && socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            }
            if (socket.readLine().trimmed() == "ok")
                return true;
        }
        QThread::msleep(100);
    }
    return false;
}

void SingleInstance::answer() {
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // A partial line waits for more data, but past 64 KiB without a newline the connection
            // is dropped.
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kMaxRequestBytes)
                    socket->abort();
                return;
            }
            // A line that is no JSON object gives an empty object: the token is then empty and no
            // file is asked for, yet the answer is still "ok".
            const QJsonObject request = QJsonDocument::fromJson(socket->readLine(kMaxRequestBytes)).object();
            socket->write("ok\n");
            socket->flush();
            emit activationRequested(request.value(QStringLiteral("token")).toString().toUtf8());
            const QString file = request.value(QStringLiteral("file")).toString();
            if (!file.isEmpty())
                emit openRequested(file);
        });
    }
}

} // namespace velmora::shell
