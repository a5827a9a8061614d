#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

namespace velmora::shell {

/// Whether the network can be reached, and when that changes. The program asks
/// Qt's network information; tests give a fake.
class NetworkState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool reachable() const = 0;

signals:
    void reachabilityChanged(bool reachable);
};

/// The system's network state through QNetworkInformation. Where no backend can be
/// loaded the network counts as reachable, so scheduled runs still happen.
std::unique_ptr<NetworkState> MakeSystemNetworkState();

/// Says when today's scheduled run is due: every interval while the program runs,
/// never while the network is unreachable or a run is under way, and a minute after
/// the network came back or the machine woke up, so sources are not failed for a
/// network still coming up. A run missed meanwhile happens once, not once per
/// interval missed.
class Scheduler : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        /// The time now; tests move it by hand.
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
        /// True while a run is under way.
        std::function<bool()> busy = [] { return false; };
    };

    /// How long runs wait after the network came back or the machine woke.
    static constexpr int kSettleSeconds = 60;
    /// How often the clock is looked at; a longer gap between two looks means the
    /// machine slept.
    static constexpr int kTickSeconds = 15;

    Scheduler(NetworkState& network, Hooks hooks, QObject* parent = nullptr);

    /// Minutes between runs, counted from now or from the last run; 0 turns the
    /// schedule off. Starts the clock's timer when it is not running.
    void setInterval(int minutes);
    int interval() const { return m_minutes; }

    /// Looks at the clock: says runDue when a run is due and may start. The timer
    /// calls it every kTickSeconds; tests call it after moving their clock.
    void poll();
    /// The machine woke up: runs wait kSettleSeconds from now.
    void resumed();

    /// When the next run is due (invalid while off); a run may still wait for the
    /// network, the settling minute or a run under way.
    QDateTime nextRun() const { return m_next; }

signals:
    /// Today's run should start now, as the update button starts it.
    void runDue();

private:
    void networkChanged(bool reachable);

    NetworkState& m_network;
    Hooks m_hooks;
    QTimer m_timer;
    int m_minutes = 0;
    QDateTime m_next;
    QDateTime m_lastPoll;
    QDateTime m_settledAt;
};

} // namespace velmora::shell
