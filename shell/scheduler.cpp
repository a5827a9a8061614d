#include "shell/scheduler.h"

#include <QNetworkInformation>
#include <QTimer>

namespace velmora::shell {
namespace {

class SystemNetworkState : public NetworkState {
    static constexpr int kBackendDelayMs = 3000;

public:
    SystemNetworkState() {
        // Loading a backend loads its libraries and asks the system's network service
        // over D-Bus: some milliseconds that neither the window's first appearance nor
        // its first moments need to wait for, so it comes a while later, in a turn of
        // its own. Until then the network counts as reachable, as it does where no
        // backend loads.
        QTimer::singleShot(kBackendDelayMs, this, [this] {
            if (!QNetworkInformation::instance())
                QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
            QNetworkInformation* info = QNetworkInformation::instance();
            if (!info)
                return;
            connect(info, &QNetworkInformation::reachabilityChanged, this,
                    [this] { emit reachabilityChanged(reachable()); });
        });
    }
    bool reachable() const override {
        const QNetworkInformation* info = QNetworkInformation::instance();
        if (!info)
            return true;
        // A backend that cannot tell is no reason to stop gathering; only a plain
        // "disconnected" is.
        return info->reachability() != QNetworkInformation::Reachability::Disconnected;
    }
};

} // namespace

std::unique_ptr<NetworkState> MakeSystemNetworkState() { return std::make_unique<SystemNetworkState>(); }

Scheduler::Scheduler(NetworkState& network, Hooks hooks, QObject* parent)
    : QObject(parent), m_network(network), m_hooks(std::move(hooks)) {
    m_timer.setInterval(kTickSeconds * 1000);
    connect(&m_timer, &QTimer::timeout, this, &Scheduler::poll);
    connect(&m_network, &NetworkState::reachabilityChanged, this, &Scheduler::networkChanged);
    m_lastPoll = m_hooks.now();
}

void Scheduler::setInterval(int minutes) {
    const QDateTime now = m_hooks.now();
    const QDateTime from = m_next.isValid() && m_minutes > 0 ? m_next.addSecs(-60LL * m_minutes) : now;
    m_minutes = std::max(0, minutes);
    m_next = m_minutes > 0 ? std::max(from.addSecs(60LL * m_minutes), now) : QDateTime();
    if (m_minutes > 0 && !m_timer.isActive()) {
        // The clock was not looked at while off; that gap is no wake-up.
        m_lastPoll = now;
        m_timer.start();
    }
    if (m_minutes == 0)
        m_timer.stop();
}

void Scheduler::poll() {
    const QDateTime now = m_hooks.now();
    // Timers do not fire while the machine sleeps: a long gap between two looks at
    // the clock is a wake-up.
    if (m_lastPoll.isValid() && m_lastPoll.secsTo(now) > 3 * kTickSeconds)
        m_settledAt = now.addSecs(kSettleSeconds);
    m_lastPoll = now;
    if (m_minutes <= 0 || !m_next.isValid() || now < m_next)
        return;
    if (!m_network.reachable() || (m_settledAt.isValid() && now < m_settledAt) || m_hooks.busy())
        return;
    m_next = now.addSecs(60LL * m_minutes);
    emit runDue();
}

void Scheduler::resumed() {
    const QDateTime now = m_hooks.now();
    m_lastPoll = now;
    m_settledAt = now.addSecs(kSettleSeconds);
}

void Scheduler::networkChanged(bool reachable) {
    if (reachable)
        m_settledAt = m_hooks.now().addSecs(kSettleSeconds);
}

} // namespace velmora::shell
