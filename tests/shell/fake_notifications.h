#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QVariantMap>

namespace velmora::test {

/// A D-Bus bus of the test's own (dbus-daemon), so no notification reaches the
/// desktop of whoever runs the tests. address() is empty when it could not start.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    const QString& address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
};

/// The notification service as a desktop offers it, recording what it is asked to show.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown {
        uint replaces;
        QString summary;
        QString body;
        QStringList actions;
        QString desktopEntry;
    };
    /// Registers the service on the bus at an address; false when it cannot.
    bool serve(const QString& address);
    /// Says that the person chose an action of a notification.
    void invoke(uint id, const QString& action);

    QList<Shown> shown;

public slots:
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int timeout);
    QStringList GetCapabilities();
    void CloseNotification(uint id);

private:
    QDBusConnection m_bus{QString()};
};

} // namespace velmora::test
