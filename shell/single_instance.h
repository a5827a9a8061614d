#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

namespace velmora::shell {

/// One running copy per data folder. The first start holds a lock file in the
/// folder and listens on a local socket named after the folder; a later start
/// finds the lock held and hands its request (bring the window to the front, open
/// a file) to the running copy, then ends. So two copies never gather into the
/// same files at once.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& dataDir, QObject* parent = nullptr);
    ~SingleInstance() override;

    /// True when this start is the folder's copy (it then answers later starts);
    /// false when another copy holds the folder. A lock left by a copy that died is
    /// taken over. A folder where no lock can be made counts as this copy's. Waits
    /// up to waitMs for another copy to let go.
    bool claim(int waitMs = 0);

    /// Hands a request to the running copy: the activation token the desktop gave
    /// this start (for a Wayland compositor) and a file to open ("" for none).
    /// Waits up to timeoutMs for the copy to take it; false when it did not.
    bool handOver(const QString& file, const QByteArray& activationToken, int timeoutMs = 5000);

    /// The local socket's name for a data folder: the same folder (however written)
    /// gives the same name; the user's id keeps users apart.
    static QString serverName(const QString& dataDir);

signals:
    /// A later start asked for the window, with its activation token (may be empty).
    void activationRequested(const QByteArray& token);
    /// A later start was given a file to open (an absolute path).
    void openRequested(const QString& file);

private:
    void answer();

    QString m_name;
    QLockFile m_lock;
    QLocalServer m_server;
};

/// The file named on a command line (the program's name first): the first argument
/// that is no option nor an option's value, before the browser engine's own
/// arguments; "" when there is none.
QString FileArgument(const QStringList& arguments);

} // namespace velmora::shell
