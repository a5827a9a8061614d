/*
 * Gives the tests a session bus of their own by running dbus-daemon, plus a fake notification
 * service registered on it that records each Notify call in `shown` and can emit ActionInvoked as
 * if the person chose an action. serve must be called with a bus address before any notification
 * can be recorded or invoked.
 */
#include "fake_notifications.h"

#include <QDBusMessage>
#include <QUuid>

namespace velmora::test {

PrivateBus::PrivateBus() {
    // --print-address=1 writes the bus address to standard output, and its first line becomes the
    // address.
    m_daemon.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
    // If the daemon does not start or print within five seconds each, the address stays empty.
    if (m_daemon.waitForStarted(5000) && m_daemon.waitForReadyRead(5000))
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
}

PrivateBus::~PrivateBus() {
    m_daemon.kill();
    m_daemon.waitForFinished(5000);
}

bool FakeNotifications::serve(const QString& address) {
    // A unique connection name each time keeps this connection apart from any other connection to
    // the same bus in the process.
    m_bus =
        QDBusConnection::connectToBus(address, QStringLiteral("fake-notifications-") + QUuid::createUuid().toString());
    return m_bus.isConnected() && m_bus.registerService(QStringLiteral("org.freedesktop.Notifications")) &&
           m_bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                QDBusConnection::ExportAllSlots);
}

void FakeNotifications::invoke(uint id, const QString& action) {
    QDBusMessage signal =
        QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                   QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
    signal << id << action;
    m_bus.send(signal);
}

uint FakeNotifications::Notify(const QString&, uint replaces, const QString&, const QString& summary,
                               const QString& body, const QStringList& actions, const QVariantMap& hints, int) {
    shown.push_back({replaces, summary, body, actions, hints.value("desktop-entry").toString()});
    // Ids count up from 101: the first notification gets 101, the second 102.
    return static_cast<uint>(100 + shown.size());
}

QStringList FakeNotifications::GetCapabilities() { return {"actions", "body", "body-markup"}; }

void FakeNotifications::CloseNotification(uint) {}

} // namespace velmora::test
