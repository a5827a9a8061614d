#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace velmora::shell {

/// Looks on the maker's server for a newer version. The information file is plain
/// "key=value" lines: version (dotted numbers), and optionally url, the page where
/// the new version can be had. A newer version is announced with the question
/// whether to upgrade; the upgrade itself is the download page, opened for the user,
/// never a program fetched and started unchecked.
class UpdateCheck : public QObject {
    Q_OBJECT
public:
    UpdateCheck(QUrl infoFile, QString currentVersion, QObject* parent = nullptr);

    /// Checks once after delaySeconds, again every 10 s while the server is out of reach.
    void startAutomatic(int delaySeconds);
    /// Checks now and reports the outcome; does nothing while a check runs.
    void checkNow();

    /// True when version a is higher than b, compared number by number.
    static bool isNewer(const QString& a, const QString& b);

signals:
    /// A newer version was accepted by the user: open its page.
    void upgradeRequested(const QUrl& page);

private:
    void check(bool manual);
    void finished(QNetworkReply* reply, bool manual);

    QUrl m_infoFile;
    QString m_current;
    QNetworkAccessManager* m_network = nullptr;
    QTimer* m_retry;
    bool m_running = false;
};

} // namespace velmora::shell
