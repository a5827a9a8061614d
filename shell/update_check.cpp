/*
 * Fetches a key=value information file and compares its version with the current one.
 * startAutomatic arms a single-shot timer for a silent check, while checkNow runs a manual check
 * that reports every outcome. finished parses the reply and retries silent checks after 10 s when
 * the server is out of reach. On a newer version it asks the user and emits the download page.
 */
#include "shell/update_check.h"

#include "shell/dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QTimer>

namespace velmora::shell {

UpdateCheck::UpdateCheck(QUrl infoFile, QString currentVersion, QObject* parent)
    : QObject(parent), m_infoFile(std::move(infoFile)), m_current(std::move(currentVersion)), m_retry(new QTimer(this)) {
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, [this] { check(false); });
}

void UpdateCheck::startAutomatic(int delaySeconds) {
    // A negative delay leaves automatic checking off.
    if (delaySeconds >= 0)
        m_retry->start(delaySeconds * 1000);
}

void UpdateCheck::checkNow() { check(true); }

bool UpdateCheck::isNewer(const QString& a, const QString& b) {
    const QStringList pa = a.trimmed().split(QLatin1Char('.'));
    const QStringList pb = b.trimmed().split(QLatin1Char('.'));
    // Missing or non-numeric parts count as 0, so "1.2" equals "1.2.0" and "1.10" is newer than
    // "1.9".
    for (qsizetype i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        const int x = pa.value(i).toInt(), y = pb.value(i).toInt();
        if (x != y)
            return x > y;
    }
    return false;
}

void UpdateCheck::check(bool manual) {
    // Only one request is in flight at a time; a call meanwhile is dropped, not queued.
    if (m_running)
        return;
    m_running = true;
    // The network manager is made on the first check, not at construction.
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(m_infoFile);
    request.setTransferTimeout(30000);
    QNetworkReply* reply = m_network->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, manual] { finished(reply, manual); });
}

void UpdateCheck::finished(QNetworkReply* reply, bool manual) {
    reply->deleteLater();
    m_running = false;
    const auto error = reply->error();
    if (error == QNetworkReply::ContentNotFoundError)
        return; // a missing information file is not reported
    if (error != QNetworkReply::NoError) {
        const bool unreachable = error == QNetworkReply::HostNotFoundError ||
                                 error == QNetworkReply::ConnectionRefusedError ||
                                 error == QNetworkReply::TimeoutError || error == QNetworkReply::UnknownNetworkError;
        // Silent checks retry only when the server seems unreachable; other errors end them
        // quietly.
        if (!manual) {
            if (unreachable)
                m_retry->start(10000);
            return;
        }
        dialogs().message(unreachable ? QStringLiteral("无法连接到升级服务器，请检查网络连接。")
                                      : QStringLiteral("与升级服务器的连接中断。"));
        return;
    }
    QString version;
    QUrl page;
    // Keys match in any case, unknown lines are ignored, and a later line of the same key
    // overrides an earlier one.
    for (const QByteArray& line : reply->readAll().split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (text.startsWith(QLatin1String("version="), Qt::CaseInsensitive))
            version = text.mid(8).trimmed();
        else if (text.startsWith(QLatin1String("url="), Qt::CaseInsensitive))
            page = QUrl(text.mid(4).trimmed());
    }
    if (version.isEmpty() || !isNewer(version, m_current)) {
        if (manual)
            dialogs().message(QStringLiteral("您使用的已经是最新版本。"));
        return;
    }
    // A missing, invalid or non-web url falls back to index.asp beside the information file.
    if (!page.isValid() || (page.scheme() != QLatin1String("http") && page.scheme() != QLatin1String("https")))
        page = m_infoFile.resolved(QUrl(QStringLiteral("index.asp")));
    const QString question = QStringLiteral("%1 有新版本 %2 可用（当前版本 %3）。是否现在升级？")
                                 .arg(QApplication::applicationName(), version, m_current);
    if (dialogs().confirmWith(question, QStringLiteral("开始升级"), QStringLiteral("以后再说")))
        emit upgradeRequested(page);
}

} // namespace velmora::shell
