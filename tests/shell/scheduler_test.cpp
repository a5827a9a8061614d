#include "shell/scheduler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::test {
namespace {

class FakeNetwork : public shell::NetworkState {
public:
    bool reachable() const override { return up; }
    void set(bool reachable) {
        up = reachable;
        emit reachabilityChanged(reachable);
    }
    bool up = true;
};

// One step of a scenario: "wait N" lets N seconds pass with the timer looking at
// the clock, "sleep N" jumps N seconds with no look (the machine slept), the rest
// set the network, a run under way, or the interval in minutes.
struct Step {
    enum Kind { Wait, Sleep, Offline, Online, Busy, Free, Interval } kind;
    int n = 0;
};

struct Scenario {
    const char* name;
    int intervalMinutes;
    std::vector<Step> steps;
    /// Seconds after the start at which runs were due.
    std::vector<int> runs;
};

std::vector<int> play(const Scenario& s) {
    const QDateTime start(QDate(2009, 5, 2), QTime(8, 0), Qt::UTC);
    QDateTime now = start;
    bool busy = false;
    FakeNetwork network;
    shell::Scheduler scheduler(network, {[&] { return now; }, [&] { return busy; }});
    std::vector<int> runs;
    QObject::connect(&scheduler, &shell::Scheduler::runDue,
                     [&] { runs.push_back(static_cast<int>(start.secsTo(now))); });
    scheduler.setInterval(s.intervalMinutes);
    for (const Step& step : s.steps) {
        switch (step.kind) {
        case Step::Wait:
            for (int left = step.n; left > 0; left -= shell::Scheduler::kTickSeconds) {
                now = now.addSecs(std::min(left, shell::Scheduler::kTickSeconds));
                scheduler.poll();
            }
            break;
        case Step::Sleep: now = now.addSecs(step.n); break;
        case Step::Offline: network.set(false); break;
        case Step::Online: network.set(true); break;
        case Step::Busy: busy = true; break;
        case Step::Free: busy = false; break;
        case Step::Interval: scheduler.setInterval(step.n); break;
        }
    }
    return runs;
}

TEST(Scheduler, RunsOnItsIntervalAndWaitsWhereItMust) {
    using S = Step;
    const Scenario scenarios[] = {
        {"every interval", 30, {{S::Wait, 95 * 60}}, {1800, 3600, 5400}},
        {"interval 0: never", 0, {{S::Wait, 3 * 3600}}, {}},
        {"turned off, then on again from then",
         30,
         {{S::Wait, 600}, {S::Interval, 0}, {S::Wait, 3600}, {S::Interval, 30}, {S::Wait, 1800}},
         {4200 + 1800}},
        {"a shorter interval counts from the last run",
         30,
         {{S::Wait, 600}, {S::Interval, 5}, {S::Wait, 600}},
         {600 + 15, 600 + 15 + 300}},
        // A run under way (the button, or another day's run) is not doubled; the due
        // run follows once it ends, and only once.
        {"no overlap", 30, {{S::Busy}, {S::Wait, 2 * 3600}, {S::Free}, {S::Wait, 60}}, {7215}},
        {"offline: none, back online: one after a minute",
         30,
         {{S::Offline}, {S::Wait, 3 * 3600}, {S::Online}, {S::Wait, 30 * 60}},
         {3 * 3600 + 60}},
        {"back online before the run is due changes nothing",
         30,
         {{S::Wait, 600}, {S::Offline}, {S::Wait, 60}, {S::Online}, {S::Wait, 1200}},
         {1800}},
        {"resume after a night: one run a minute later",
         30,
         {{S::Wait, 600}, {S::Sleep, 8 * 3600}, {S::Wait, 120}},
         {600 + 8 * 3600 + 15 + 60}},
        {"resume offline waits for the network as well",
         30,
         {{S::Sleep, 3600}, {S::Offline}, {S::Wait, 300}, {S::Online}, {S::Wait, 300}},
         {3600 + 300 + 60}},
    };
    for (const Scenario& s : scenarios)
        EXPECT_EQ(play(s), s.runs) << s.name;
}

TEST(Scheduler, SaysWhenTheNextRunIsDue) {
    QDateTime now(QDate(2009, 5, 2), QTime(8, 0), Qt::UTC);
    FakeNetwork network;
    shell::Scheduler scheduler(network, {[&] { return now; }, [] { return false; }});
    EXPECT_FALSE(scheduler.nextRun().isValid());
    scheduler.setInterval(30);
    EXPECT_EQ(scheduler.nextRun(), now.addSecs(1800));
    scheduler.setInterval(0);
    EXPECT_FALSE(scheduler.nextRun().isValid());
}

} // namespace
} // namespace velmora::test
