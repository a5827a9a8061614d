/*
 * Picks which newly stored items deserve a desktop notification, formats its summary and body, and
 * sends it to the freedesktop notification service over D-Bus. DesktopNotifier keeps the id the
 * service returned for its last notification and passes it with the next call, so a new
 * notification replaces the old one. The id is cleared when that notification closes or the call
 * fails. Calls are asynchronous: a watcher stores the reply's id later. A click on that
 * notification's view or default action emits viewRequested.
 */
#include "shell/notifier.h"

#include "config/settings.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <algorithm>

namespace velmora::shell {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kViewAction = QStringLiteral("view");
constexpr int kMaxTitles = 5;

// Blank words are skipped because every title contains an empty string; the others are trimmed and
// matched without regard to case, so " Rust " matches "rust released".
bool holdsWord(const QString& title, const QStringList& words) {
    return std::any_of(words.begin(), words.end(), [&](const QString& w) {
        return !w.trimmed().isEmpty() && title.contains(w.trimmed(), Qt::CaseInsensitive);
    });
}

} // namespace

// Never returns before scanning; WatchedOnly returns only titles that match; AllNew adds the other
// titles after them. For example, with A and C watched and B not, AllNew gives A, C, B.
std::vector<NewItem> WorthTelling(const std::vector<NewItem>& fresh, config::NotifyMode mode,
                                  const QStringList& watchWords) {
    std::vector<NewItem> watched, others;
    if (mode == config::NotifyMode::Never)
        return {};
    for (const NewItem& item : fresh)
        (holdsWord(item.title, watchWords) ? watched : others).push_back(item);
    if (mode == config::NotifyMode::AllNew)
        watched.insert(watched.end(), others.begin(), others.end());
    return watched;
}

QString NotificationSummary(size_t count) { return QStringLiteral("Velmora：%1 条新资讯").arg(count); }

QString NotificationBody(const std::vector<NewItem>& items) {
    QStringList lines;
    // At most kMaxTitles titles are kept, so 7 items give 5 titles and then "…", six lines in all.
    for (size_t i = 0; i < items.size() && i < kMaxTitles; ++i)
        lines << items[i].title;
    if (items.size() > kMaxTitles)
        lines << QStringLiteral("…");
    return lines.join(QLatin1Char('\n'));
}

// The slots are joined by name, so their signatures must match the service's signals.
DesktopNotifier::DesktopNotifier(QDBusConnection bus, QObject* parent) : QObject(parent), m_bus(std::move(bus)) {
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                  SLOT(actionInvoked(uint, QString)));
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this, SLOT(closed(uint, uint)));
}

void DesktopNotifier::show(const QString& summary, const QString& body) {
    if (!m_bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The body is markup to some services: titles are escaped so they show as written.
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QString::fromLatin1(settings::kDesktopId)},
                            {QStringLiteral("category"), QStringLiteral("transfer.complete")}};
    // The Notify arguments are, in order: app name, replaces_id (0 asks for a new notification),
    // an empty icon, summary, body, actions as key/label pairs, hints, and a timeout of -1, which
    // leaves the timeout to the server.
    call << QStringLiteral("Velmora") << m_lastId << QString() << summary << body.toHtmlEscaped()
         << QStringList{QStringLiteral("default"), QStringLiteral("查看"), kViewAction, QStringLiteral("查看")} << hints
         << -1;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<uint> reply = *w;
        // No service, or one that failed: there is nothing to replace next time.
        m_lastId = reply.isValid() ? reply.value() : 0;
        w->deleteLater();
    });
}

void DesktopNotifier::actionInvoked(uint id, const QString& action) {
    // An id of 0 means nothing is shown, so it never matches; only the latest notification counts.
    if (id != 0 && id == m_lastId && (action == kViewAction || action == QLatin1String("default")))
        emit viewRequested();
}

void DesktopNotifier::closed(uint id, uint) {
    // The reason is ignored: any close clears the id, so the next show creates a new notification
    // instead of replacing one that is gone.
    if (id == m_lastId)
        m_lastId = 0;
}

} // namespace velmora::shell
