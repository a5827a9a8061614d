#pragma once

#include "config/options.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <vector>

namespace velmora::shell {

/// An item a run stored, as a notification tells of it.
struct NewItem {
    long long id = 0;
    QString title;
};

/// The items of a run worth a notification under the options: none, those whose
/// title holds a word to watch, or all; in the given order, watched ones first.
std::vector<NewItem> WorthTelling(const std::vector<NewItem>& fresh, config::NotifyMode mode,
                                  const QStringList& watchWords);

/// The notification's summary ("Velmora：N 条新资讯") and body (up to 5 titles, one a
/// line, then "…" when there are more).
QString NotificationSummary(size_t count);
QString NotificationBody(const std::vector<NewItem>& items);

/// The desktop's notification service (org.freedesktop.Notifications) on a D-Bus
/// connection. Calls never wait: with no service nothing is shown and nothing fails.
class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    explicit DesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    /// Shows a notification with the action "查看", in place of the last one shown.
    void show(const QString& summary, const QString& body);

signals:
    /// The person chose "查看" (or clicked the notification).
    void viewRequested();

private slots:
    void actionInvoked(uint id, const QString& action);
    void closed(uint id, uint reason);

private:
    QDBusConnection m_bus;
    uint m_lastId = 0;
};

} // namespace velmora::shell
