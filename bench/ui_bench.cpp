// Figures of the interface, printed, never asserted:
//   ui_bench startup DIR   shows the main window on DIR's databases, prints the wall
//                          clock when it is on screen (tools/bench computes start-up)
//   ui_bench daylist       ShowDayList + ShowDaySummary for a 500-item day of 1,000,000 rows
//   ui_bench articles      OpenArticleWindow to caption, and memory with 1 and 5 windows
//   ui_bench responsiveness [index|run|update]
//                          the longest wait of the window's event loop (a 5 ms timer)
//                          while an older 1M-row file's title index is built, and
//                          through a 200-source run into a 1M-row file with the user
//                          searching, leaving the search, turning the calendar and
//                          opening the sources window, and through the online
//                          update of a 20 MB package
//   ui_bench daylist10m DIR  picking a day, its counts and the calendar's marks with a
//                          10,000,000-row file (made once, kept in DIR)
#include "article/article_area.h"
#include "article/frmchild.h"
#include "big_db.h"
#include "daylist/day_grid.h"
#include "daylist/day_list_panel.h"
#include "daylist/news_calendar.h"
#include "daylist/search_box.h"
#include "daylist/title_indexer.h"
#include "gather/fetch_worker.h"
#include "gather/gatherer.h"
#include "scale_sources.h"
#include "shell/application.h"
#include "shell/frmmain.h"
#include "support/event_wait.h"
#include "support/fake_prompts.h"
#include "support/http_server.h"
#include "support/news_fixture.h"
#include "update/updater.h"
#include "update_fixture.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <cxxabi.h>
#include <execinfo.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace velmora;

namespace {

shell::ShellOptions optionsFor(const QString& dir) {
    shell::ShellOptions o;
    o.dataDir = dir;
    o.siteRoot = QStringLiteral("http://127.0.0.1:9");
    o.updateCheckDelaySeconds = -1;
    return o;
}

// Resident memory of this process and of the browser processes it started, in MiB.
double TreeMemoryMiB() {
    double kib = 0;
    const std::string self = std::to_string(::getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream status(entry.path() / "status");
        std::string line, ppid, pid = entry.path().filename().string();
        double rss = 0;
        while (std::getline(status, line)) {
            if (line.rfind("PPid:", 0) == 0)
                ppid = line.substr(5);
            if (line.rfind("VmRSS:", 0) == 0)
                rss = std::stod(line.substr(6));
        }
        ppid.erase(0, ppid.find_first_not_of(" \t"));
        if (pid == self || ppid == self)
            kib += rss;
    }
    return kib / 1024.0;
}

// Waits until the rows the panel was asked for are in its grid.
void untilShown(daylist::DayListPanel& panel) {
    if (!panel.isFilling())
        return;
    QEventLoop loop;
    QObject::connect(&panel, &daylist::DayListPanel::listShown, &loop, &QEventLoop::quit);
    loop.exec();
}

// Waits until the calendar's marks asked for are drawn.
void untilMarked(daylist::NewsCalendar& calendar) {
    if (!calendar.isReading())
        return;
    QEventLoop loop;
    QObject::connect(&calendar, &daylist::NewsCalendar::marksShown, &loop, &QEventLoop::quit);
    loop.exec();
}

void linkBigDatabase(const test::TempDir& dir, QDate lastDay) {
    std::filesystem::copy_file(bench::BigNewsDatabase(1000000, 2000, lastDay), dir.file("nd.cfg"));
    test::makeCatalogueFile(dir.file("cd.cfg"));
}

// The main window counts as shown when its first paint is done.
class FirstPaint : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            static_cast<QWidget*>(watched)->removeEventFilter(this);
            QTimer::singleShot(0, [] {
                timespec ts{};
                clock_gettime(CLOCK_REALTIME, &ts);
                std::printf("shown-at-ns %lld\npeak-memory-mib %.1f\n",
                            static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec, bench::PeakMemoryMiB());
                std::fflush(stdout);
                std::_Exit(0);
            });
        }
        return false;
    }
};

int startup(const QString& dir) {
    shell::Tfrmmain window(optionsFor(dir));
    FirstPaint probe;
    window.installEventFilter(&probe);
    window.show();
    return QApplication::exec();
}

int daylistFigures() {
    test::TempDir dir;
    const QDate today = QDate::currentDate();
    linkBigDatabase(dir, today);
    shell::Tfrmmain window(optionsFor(QString::fromStdString(dir.path().string())));
    const QString day = today.toString("yyyy-M-d");
    const int rounds = 30;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < rounds; ++i) {
        window.ShowDayList(day);
        window.ShowDaySummary(day, daylist::FullSummary);
        untilShown(*window.dayList());
    }
    std::printf("ShowDayList + ShowDaySummary to the rows shown, %d rows listed: %.2f ms per call (%d rounds)\n",
                window.NextGrid1->model()->rowCount(), static_cast<double>(t.nsecsElapsed()) / 1e6 / rounds, rounds);
    window.gatherer()->waitForWorkers(2000);
    return 0;
}

// The mean of `rounds` calls after one unmeasured call, which reads the pages from disk.
void printMeanTime(const char* what, int width, int rounds, const std::function<void()>& run) {
    run();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < rounds; ++i)
        run();
    std::printf("%-*s %8.2f ms\n", width, what, static_cast<double>(t.nsecsElapsed()) / 1e6 / rounds);
}

// Search across 1,000,000 stored titles, to the filled grid, and the calendar's marks.
int searchFigures() {
    test::TempDir dir;
    const QDate today = QDate::currentDate();
    linkBigDatabase(dir, today);
    shell::Tfrmmain window(optionsFor(QString::fromStdString(dir.path().string())));
    const auto time = [](const char* what, int rounds, const std::function<void()>& run) {
        printMeanTime(what, 58, rounds, run);
    };
    const std::pair<const char*, const char*> searches[] = {
        {"search, 7 characters, 1 match", "第 123456 篇"},
        {"search, 4 characters, every row matches (2,000 listed)", "搜索引擎"},
        {"search, 3 characters, every row matches (2,000 listed)", "网站运"},
        {"search, 3 characters, 3,999 matches (2,000 listed)", "456"},
        {"search, 2 characters, 10,000 matches", "56 "},
        {"search, 1 character, every row matches (2,000 listed)", "章"},
        {"search, 1 character, no match (whole scan)", "X"},
    };
    for (const auto& [what, text] : searches)
        time(what, 10, [&] {
            window.dayList()->showSearch(QString::fromUtf8(text));
            untilShown(*window.dayList());
        });
    std::printf("  (last search listed %d rows: %s)\n", window.NextGrid1->model()->rowCount(),
                window.lblinfo->text().toStdString().c_str());
    time("calendar marks of the month shown", 30, [&] {
        window.calendar->refreshMarks();
        untilMarked(*window.calendar);
    });
    window.gatherer()->waitForWorkers(2000);
    return 0;
}

int articleFigures() {
    test::TempDir dir;
    const std::string page = dir.file("page.html");
    std::ofstream(page) << "<html><head><title>Local page</title></head><body>" << std::string(2000, 'x')
                        << "</body></html>";
    article::ArticleArea area;
    area.resize(949, 500);
    area.show();
    QCoreApplication::processEvents();
    std::printf("memory before any window: %.0f MiB\n", TreeMemoryMiB());
    for (int i = 1; i <= 5; ++i) {
        QElapsedTimer t;
        t.start();
        article::ArticleWindow* w = area.OpenArticleWindow(QString::fromStdString(page));
        test::waitFor([&] { return w->windowTitle() == QLatin1String("Local page"); }, 30000);
        const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
        test::waitFor([] { return false; }, 300); // let the renderer settle before reading memory
        std::printf("window %d: caption after %.0f ms, memory with %d window%s %.0f MiB\n", i, ms, i, i == 1 ? "" : "s",
                    TreeMemoryMiB());
    }
    return 0;
}

// The window's thread's time on a core and time waiting for one, from the kernel.
struct SchedTimes {
    double runMs = 0;
    double waitMs = 0;
};
SchedTimes ReadSchedTimes(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/schedstat");
    long long run = 0, wait = 0;
    in >> run >> wait;
    return {static_cast<double>(run) / 1e6, static_cast<double>(wait) / 1e6};
}

// What a thread is doing as the kernel sees it, without stopping it: its state
// and, when it sleeps, the system call it sleeps in ("S futex", "D read", "R").
std::string ThreadWait(pid_t tid) {
    const std::string task = "/proc/self/task/" + std::to_string(tid);
    std::ifstream stat(task + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size())
        return "?";
    const char state = line[close + 2];
    if (state == 'R')
        return "R";
    std::ifstream call(task + "/syscall");
    long number = -1;
    call >> number;
    static const std::map<long, const char*> names = {
        {0, "read"},          {1, "write"},    {7, "poll"},      {9, "mmap"},         {10, "mprotect"},
        {11, "munmap"},       {23, "select"},  {202, "futex"},   {232, "epoll_wait"}, {271, "ppoll"},
        {281, "epoll_pwait"}, {17, "pread64"}, {18, "pwrite64"}, {74, "fsync"},       {75, "fdatasync"},
        {257, "openat"},      {4, "stat"},     {5, "fstat"},     {262, "newfstatat"}, {3, "close"},
        {56, "clone"},        {435, "clone3"}, {59, "execve"},   {61, "wait4"},       {45, "recvfrom"},
        {47, "recvmsg"},      {44, "sendto"},  {46, "sendmsg"}};
    const auto known = names.find(number);
    std::string what(1, state);
    what += ' ';
    what += number < 0             ? std::string("page fault or kernel work")
            : known != names.end() ? std::string(known->second)
                                   : "syscall " + std::to_string(number);
    return what;
}

// The time on a core of every thread of this process but one, from the kernel.
double OtherThreadsRunMs(pid_t except) {
    double ms = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        if (task.path().filename() != std::to_string(except)) {
            std::ifstream in(task.path() / "schedstat");
            long long run = 0;
            in >> run;
            ms += static_cast<double>(run) / 1e6;
        }
    return ms;
}

// Every thread of the machine: its process's and its own name, and its time on a
// core so far. Two of these around a gap tell who had the cores meanwhile.
using ThreadTimes = std::map<pid_t, std::pair<std::string, double>>;
ThreadTimes MachineThreads() {
    ThreadTimes threads;
    std::error_code error;
    for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
        const std::string pid = process.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string processName;
        std::getline(std::ifstream(process.path() / "comm"), processName);
        for (const auto& task : std::filesystem::directory_iterator(process.path() / "task", error)) {
            std::string name;
            std::getline(std::ifstream(task.path() / "comm"), name);
            long long run = 0;
            std::ifstream(task.path() / "schedstat") >> run;
            threads[std::stoi(task.path().filename())] = {processName + "/" + name, static_cast<double>(run) / 1e6};
        }
    }
    return threads;
}

// The names that ran most between two snapshots, alike names summed: "Xvfb/Xvfb 20.1".
std::string BusiestBetween(const ThreadTimes& before, const ThreadTimes& after, pid_t except) {
    std::map<std::string, double> byName;
    double all = 0;
    for (const auto& [tid, thread] : after) {
        if (tid == except)
            continue;
        const auto earlier = before.find(tid);
        const double ms = thread.second - (earlier != before.end() ? earlier->second.second : 0);
        if (ms > 0.5)
            byName[thread.first] += ms;
        all += std::max(0.0, ms);
    }
    std::vector<std::pair<double, std::string>> sorted;
    for (const auto& [name, ms] : byName)
        sorted.emplace_back(ms, name);
    std::sort(sorted.rbegin(), sorted.rend());
    char total[48];
    std::snprintf(total, sizeof total, "%.1f in all: ", all);
    std::string text = total;
    for (size_t i = 0; i < std::min<size_t>(6, sorted.size()); ++i) {
        char figure[32];
        std::snprintf(figure, sizeof figure, " %.1f", sorted[i].first);
        text += (i ? ", " : "") + sorted[i].second + figure;
    }
    return text;
}

// Where the window's thread was when the watchdog looked: filled by the signal handler.
constexpr int kStackDepth = 48;
std::atomic<int> g_stackFrames{-1};
void* g_stack[kStackDepth];
void RecordStack(int) { g_stackFrames = ::backtrace(g_stack, kStackDepth); }

// Measures how long the window's event loop goes without serving a 5 ms timer: each
// gap between two ticks is what a user's click or key would have waited, at worst.
// For a long gap it tells the window's thread's time on a core (our code, or a
// library's, busy), time runnable but given no core (the machine is loaded) and the
// rest (blocked: a lock, the disk), and a watchdog thread samples its stack while
// the gap lasts.
class StallProbe : public QObject {
public:
    static constexpr double kLongGapMs = 50;

    StallProbe() : m_uiTid(::gettid()) {
        ::backtrace(g_stack, 1); // loads the unwinder now, not in the signal handler
        struct sigaction action {};
        action.sa_handler = RecordStack;
        action.sa_flags = SA_RESTART;
        sigaction(SIGUSR2, &action, nullptr);
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const double now = static_cast<double>(m_clock.nsecsElapsed()) / 1e6;
            m_lastTickMs = now;
            const SchedTimes times = ReadSchedTimes(m_uiTid);
            Gap gap{now - m_last, m_askedSinceTick ? m_firstAsked : m_doing, m_last};
            if (gap.ms > kLongGapMs) {
                gap.runMs = times.runMs - m_times.runMs;
                gap.waitMs = times.waitMs - m_times.waitMs;
                // Read before the lock: the watchdog must not wait for a walk of /proc.
                const double othersNow = OtherThreadsRunMs(m_uiTid);
                const ThreadTimes machineNow = MachineThreads();
                const std::lock_guard lock(m_samplesGuard);
                gap.stacks = std::move(m_samples);
                gap.waits = std::move(m_waits);
                if (m_othersAtGapStart >= 0) {
                    gap.othersMs = othersNow - m_othersAtGapStart;
                    gap.busiest = BusiestBetween(m_machineAtGapStart, machineNow, m_uiTid);
                }
                gap.othersSinceMs = now - m_gapStartSampledAt;
            }
            {
                const std::lock_guard lock(m_samplesGuard);
                m_samples.clear();
                m_waits.clear();
                m_othersAtGapStart = -1;
            }
            m_gaps.push_back(std::move(gap));
            m_times = times;
            m_askedSinceTick = false;
            m_last = now;
        });
    }
    ~StallProbe() override { stopWatching(); }

    void start() {
        m_clock.start();
        m_last = 0;
        m_lastTickMs = 0;
        m_times = ReadSchedTimes(m_uiTid);
        m_timer.start();
        m_watching = true;
        m_watchdog = std::thread([this] { watch(); });
    }
    /// What the window is asked to do from now on; named beside the longest gaps.
    void doing(const char* what) {
        // A step that runs on the window's thread delays the next tick: the gap is its.
        if (!m_askedSinceTick)
            m_firstAsked = what;
        m_askedSinceTick = true;
        m_doing = what;
    }
    void report(const char* what) {
        m_timer.stop();
        stopWatching();
        if (m_gaps.empty())
            return;
        std::vector<double> sorted;
        for (const Gap& g : m_gaps)
            sorted.push_back(g.ms);
        std::sort(sorted.begin(), sorted.end());
        const double p99 = sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
        const auto over = std::count_if(sorted.begin(), sorted.end(), [](double ms) { return ms > kLongGapMs; });
        std::printf("%s: %.1f s, %zu ticks; longest gap %.1f ms, 99th percentile %.1f ms, %td gaps over %.0f ms\n",
                    what, static_cast<double>(m_clock.nsecsElapsed()) / 1e9, m_gaps.size(), sorted.back(), p99, over,
                    kLongGapMs);
        std::vector<Gap> longest = m_gaps;
        std::sort(longest.begin(), longest.end(), [](const Gap& a, const Gap& b) { return a.ms > b.ms; });
        for (size_t i = 0; i < std::min<size_t>(5, longest.size()); ++i) {
            const Gap& g = longest[i];
            std::printf("  gap %6.1f ms at %5.0f ms while %s", g.ms, g.fromMs, g.doing);
            if (g.ms > kLongGapMs)
                std::printf(": on a core %.1f ms, runnable with no core %.1f ms, blocked %.1f ms", g.runMs, g.waitMs,
                            std::max(0.0, g.ms - g.runMs - g.waitMs));
            if (g.othersMs >= 0)
                std::printf("; in its last %.0f ms this process's other threads ran %.1f ms", g.othersSinceMs,
                            g.othersMs);
            std::printf("\n");
            if (!g.busiest.empty())
                std::printf("    the machine's other threads on its %ld cores in those %.0f ms (ms): %s\n",
                            ::sysconf(_SC_NPROCESSORS_ONLN), g.othersSinceMs, g.busiest.c_str());
            if (!g.waits.empty()) {
                std::printf("    looked at every 5 ms:");
                for (const auto& [what, count] : g.waits)
                    std::printf(" %s %d×;", what.c_str(), count);
                std::printf("\n");
            }
            printStacks(g.stacks);
        }
        std::fflush(stdout);
    }

private:
    using Stack = std::vector<void*>;
    struct Gap {
        double ms;
        const char* doing;
        double fromMs; ///< when it began, from the probe's start
        double runMs = 0;
        double waitMs = 0;
        std::vector<Stack> stacks;
        std::map<std::string, int> waits; ///< the thread's state every 5 ms from 10 ms on
        std::string busiest;              ///< the machine's threads that ran most, from the first sample on
        double othersMs = -1;             ///< the other threads' time on a core from the first sample on
        double othersSinceMs = 0;
    };

    // Samples the window's thread's stack every 20 ms of a gap, from 30 ms on.
    void watch() {
        double sampledAt = -1;
        while (m_watching) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const double now = static_cast<double>(m_clock.nsecsElapsed()) / 1e6;
            const double tick = m_lastTickMs;
            if (now - tick >= 10) {
                const std::string wait = ThreadWait(m_uiTid);
                const std::lock_guard lock(m_samplesGuard);
                ++m_waits[wait];
            }
            if (now - tick < 30 || (sampledAt > tick && now - sampledAt < 20))
                continue;
            g_stackFrames = -1;
            ::syscall(SYS_tgkill, ::getpid(), m_uiTid, SIGUSR2);
            for (int i = 0; i < 200 && g_stackFrames < 0; ++i)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            sampledAt = now;
            const double others = OtherThreadsRunMs(m_uiTid);
            bool gapStart;
            {
                const std::lock_guard lock(m_samplesGuard);
                gapStart = m_othersAtGapStart < 0;
            }
            ThreadTimes machine;
            if (gapStart)
                machine = MachineThreads(); // outside the lock, which the window's thread takes
            if (const int n = g_stackFrames; n > 0) {
                const std::lock_guard lock(m_samplesGuard);
                if (m_othersAtGapStart < 0) {
                    m_othersAtGapStart = others;
                    m_machineAtGapStart = std::move(machine);
                    m_gapStartSampledAt = now;
                }
                if (m_samples.size() < 64)
                    m_samples.emplace_back(g_stack, g_stack + n);
            }
        }
    }
    void stopWatching() {
        m_watching = false;
        if (m_watchdog.joinable())
            m_watchdog.join();
    }

    // The samples of a gap, alike ones counted once: the innermost frames of each, up
    // to the probe's own.
    static void printStacks(const std::vector<Stack>& stacks) {
        std::map<std::vector<std::string>, int> seen;
        for (const Stack& stack : stacks) {
            char** names = ::backtrace_symbols(stack.data(), static_cast<int>(stack.size()));
            std::vector<std::string> frames;
            for (size_t i = 2; i < stack.size() && frames.size() < 14; ++i) { // past the handler's own
                std::string name = names[i];
                const auto open = name.find('('), plus = name.find('+', open);
                if (open != std::string::npos && plus != std::string::npos && plus > open + 1) {
                    const std::string mangled = name.substr(open + 1, plus - open - 1);
                    int status = 0;
                    char* plain = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
                    name = status == 0 ? plain : mangled;
                    std::free(plain);
                }
                if (name.size() > 150)
                    name = name.substr(0, 150) + "...";
                frames.push_back(name);
            }
            std::free(names);
            ++seen[frames];
        }
        for (const auto& [frames, count] : seen) {
            std::printf("    %d sample%s:\n", count, count == 1 ? "" : "s");
            for (const std::string& f : frames)
                std::printf("      %s\n", f.c_str());
        }
    }

    const pid_t m_uiTid;
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_last = 0;
    std::atomic<double> m_lastTickMs = 0;
    SchedTimes m_times;
    const char* m_doing = "starting";
    const char* m_firstAsked = "starting";
    bool m_askedSinceTick = false;
    std::vector<Gap> m_gaps;
    std::mutex m_samplesGuard;
    std::vector<Stack> m_samples;
    std::map<std::string, int> m_waits;
    ThreadTimes m_machineAtGapStart;
    double m_othersAtGapStart = -1; ///< guarded by m_samplesGuard, as is the next
    double m_gapStartSampledAt = 0;
    std::atomic<bool> m_watching = false;
    std::thread m_watchdog;
};

// Runs the steps, each at its time (ms after the first), naming it to the probe.
void schedule(StallProbe& probe,
              const std::vector<std::pair<int, std::pair<const char*, std::function<void()>>>>& steps) {
    for (const auto& [at, step] : steps)
        QTimer::singleShot(at, &probe, [&probe, step] {
            probe.doing(step.first);
            step.second();
        });
}

// Calls then once the window has painted itself for the first time.
class OnFirstPaint : public QObject {
public:
    explicit OnFirstPaint(std::function<void()> then) : m_then(std::move(then)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && m_then) {
            static_cast<QWidget*>(watched)->removeEventFilter(this);
            QTimer::singleShot(0, std::exchange(m_then, {}));
        }
        return false;
    }

private:
    std::function<void()> m_then;
};

void olderFileIndexedInTheBackground() {
    test::TempDir dir;
    const QDate today = QDate::currentDate();
    std::filesystem::copy_file(bench::BigNewsDatabase(1000000, 2000, today, {}, false), dir.file("nd.cfg"));
    test::makeCatalogueFile(dir.file("cd.cfg"));
    QElapsedTimer sinceStart;
    sinceStart.start();
    shell::Tfrmmain window(optionsFor(QString::fromStdString(dir.path().string())));
    StallProbe probe;
    double shownMs = 0, searchMs = 0;
    int searchRows = 0;
    OnFirstPaint painted([&] {
        shownMs = static_cast<double>(sinceStart.nsecsElapsed()) / 1e6;
        probe.start();
        probe.doing("building the title index");
    });
    window.installEventFilter(&painted);
    QEventLoop loop;
    QObject::connect(window.titleIndexer(), &daylist::TitleIndexer::upToDate, &loop, &QEventLoop::quit);
    QTimer::singleShot(3000, &probe, [&] {
        probe.doing("a search while the index is built (reads every title)");
        QElapsedTimer t;
        t.start();
        window.dayList()->showSearch(QStringLiteral("第 123456 篇"));
        untilShown(*window.dayList());
        searchMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
        searchRows = window.NextGrid1->model()->rowCount();
        probe.doing("building the title index");
    });
    window.show();
    loop.exec();
    std::printf("older 1M-row file: window shown %.0f ms after it was made; a 7-character search while indexing "
                "%.0f ms (%d found)\n",
                shownMs, searchMs, searchRows);
    probe.report("  from the first paint until every title is indexed");
}

void runAtScale() {
    test::TempDir dir;
    const QDate day(2009, 5, 2);
    std::filesystem::copy_file(bench::BigNewsDatabase(1000000, 2000, day), dir.file("nd.cfg"));
    test::makeCatalogueFile(dir.file("cd.cfg"));
    bench::ScaleSources served(dir.file("cd.cfg"), 200, 100);
    shell::ShellOptions options = optionsFor(QString::fromStdString(dir.path().string()));
    options.today = [day] { return day; };
    options.gather.linkPrefixes["admin5"] = "http://a5.example/";
    options.gather.linkPrefixes["jz123"] = "http://jz.example";
    options.gather.limits.connectTimeoutSeconds = 3;
    options.gather.limits.stallTimeoutSeconds = 3;
    StallProbe probe;
    int finished = 0;
    bool anotherDayAsked = false;
    QEventLoop loop;
    std::unique_ptr<shell::Tfrmmain> window;
    OnFirstPaint painted([&] {
        probe.start();
        probe.doing("the run, nothing asked");
        schedule(probe,
                 {
                     {300, {"the sources window opening", [&] { window->FileSources1->trigger(); }}},
                     {1300,
                      {"the sources window closing",
                       [] {
                           if (QWidget* modal = QApplication::activeModalWidget())
                               modal->close();
                       }}},
                     {1600,
                      {"a search (4 characters, every row)",
                       [&] { window->dayList()->showSearch(QStringLiteral("搜索引擎")); }}},
                     {2200,
                      {"Esc back from the search",
                       [&] {
                           QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                           QCoreApplication::sendEvent(window->edtSearch, &esc);
                       }}},
                     {2800, {"the calendar turned to the next month", [&] { window->calendar->showNextMonth(); }}},
                     {3300, {"the calendar turned back", [&] { window->calendar->showPreviousMonth(); }}},
                     {3800,
                      {"another day picked (its list, and a run for it)",
                       [&] {
                           window->calendar->setSelectedDate(day.addDays(-1));
                           anotherDayAsked = true;
                       }}},
                     {4300, {"the runs", [] {}}},
                 });
    });
    window = std::make_unique<shell::Tfrmmain>(options);
    // A run for another day picked while today's is under way takes that run over, so
    // the two may end as one: the probe ends with the first run to end after the pick.
    QObject::connect(window->gatherer(), &gather::Gatherer::runFinished, &loop, [&] {
        ++finished;
        if (anotherDayAsked && !window->gatherer()->isRunning())
            QTimer::singleShot(500, &loop, &QEventLoop::quit);
    });
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    window->installEventFilter(&painted);
    window->show();
    loop.exec();
    std::printf("200-source run (10 hostile) into a 1M-row file, then a run for the day before, %d run ends\n",
                finished);
    probe.report("  from the first paint to the end of both runs");
    // The window's gatherer stops its runs and waits for their threads as it goes.
    window.reset();
}

// The online update of a 20 MB package from a loopback site, the user saying yes:
// download, SHA-256, signature, listing, unpacking and moving the files in.
void updateOfTwentyMegabytes() {
    test::TempDir dir;
    const QString appDir = QString::fromStdString(dir.file("app"));
    test::WriteFiles(appDir, {{"velmora", "old program 1.2"}, {"velmora.so", "old extension"}});
    QByteArray bulk(20 << 20, Qt::Uninitialized); // incompressible, so the package is 20 MB too
    QRandomGenerator(24).fillRange(reinterpret_cast<quint32*>(bulk.data()), bulk.size() / 4);
    const QByteArray package = test::MakeTarGz({{"velmora", "new program 1.3"}, {"velmora.so", bulk}});
    const test::Signer maker;
    const std::string folder = "/soft/velmora/", name = "velmora-1.3.tar.gz";
    test::HttpServer site;
    site.route(folder + "update.inf",
               {200, "version=1.3\npackage=" + name + "\nsize=" + std::to_string(package.size()) + "\nsha256=" +
                         QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex().toStdString() +
                         "\nsignature=" + name + ".minisig\n"});
    site.route(folder + name, {200, package.toStdString()});
    site.route(folder + name + ".minisig", {200, maker.sign(package, true, "velmora 1.3").toStdString()});

    update::Updater::Setup setup;
    setup.infoFile = QUrl(QString::fromStdString(site.base() + folder + "update.inf"));
    setup.currentVersion = "1.2";
    setup.appDir = appDir;
    setup.publicKey = maker.publicKey();
    setup.userFiles = {"nd.cfg", "cd.cfg"};
    test::RecordingPrompts prompts;
    prompts.answers = {true, false}; // install it; restart later
    update::Updater updater(setup, prompts);
    StallProbe probe;
    QEventLoop loop;
    QObject::connect(&updater, &update::Updater::busyChanged, &loop, [&](bool busy) {
        if (!busy)
            loop.quit();
    });
    int progressEnded = 0;
    QObject::connect(
        &updater, &update::Updater::aboutToReplaceFiles, &loop, [&] { probe.doing("moving the new files in"); },
        Qt::DirectConnection);
    prompts.onProgress = [&](qint64) {
        if (progressEnded == 0)
            probe.doing("downloading the package");
    };
    probe.start();
    QTimer::singleShot(100, &loop, [&] {
        probe.doing("reading update.inf, the signature, then the package");
        updater.checkNow();
    });
    // The download's progress display ends, then the checking's.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (prompts.progressClosed != progressEnded) {
            progressEnded = prompts.progressClosed;
            probe.doing(progressEnded == 1 ? "verifying and unpacking the package" : "after the install");
        }
    });
    poll.start(1);
    QElapsedTimer t;
    t.start();
    loop.exec();
    std::printf(
        "online update of a %.1f MB package: %.0f ms to its end; %s\n", package.size() / 1048576.0,
        static_cast<double>(t.nsecsElapsed()) / 1e6,
        prompts.questions.size() == 2
            ? "installed"
            : ("not installed: " + prompts.messages.join(" ") + prompts.errors.join(" ")).toStdString().c_str());
    probe.report("  from the check to the question to restart");
}

// Every phase, or the one named ("index", "run", "update").
int responsiveness(const QString& only) {
    if (only.isEmpty() || only == QLatin1String("index"))
        olderFileIndexedInTheBackground();
    if (only.isEmpty() || only == QLatin1String("run"))
        runAtScale();
    if (only.isEmpty() || only == QLatin1String("update"))
        updateOfTwentyMegabytes();
    return 0;
}

// Picking a day of a 10,000,000-row file: the list, the summary line and the
// calendar's marks, as the day list panel does them.
int daylistAtTenMillion(const std::string& folder) {
    const QDate today(2009, 5, 2);
    store::Database db(bench::BigNewsDatabase(10000000, 4000, today, folder, false), "nd");
    db.open();
    daylist::DayListPanel panel;
    test::FakePrompts prompts;
    panel.setHooks({[](const QString&) {}, &prompts, [] { return QStringLiteral("2009-5-2"); }});
    panel.setDatabase(&db);
    daylist::NewsCalendar calendar;
    calendar.setDatabase(&db);
    const auto time = [](const char* what, int rounds, const std::function<void()>& run) {
        printMeanTime(what, 62, rounds, run);
    };
    int day = 0;
    const auto nextDay = [&] { return today.addDays(-(day++ % 3000)).toString(QStringLiteral("yyyy-M-d")); };
    time("10M rows: a day's list (2,500 rows), another day each time", 20, [&] {
        panel.showList(nextDay());
        untilShown(panel);
    });
    time("10M rows: a day's summary line (4 counts)", 20, [&] {
        panel.showSummary(nextDay(), daylist::FullSummary);
        untilShown(panel);
    });
    time("10M rows: list and summary, as a picked day shows them", 20, [&] {
        const QString d = nextDay();
        panel.showList(d);
        panel.showSummary(d, daylist::FullSummary);
        untilShown(panel);
    });
    int month = 0;
    time("10M rows: the calendar's marks of a month", 20, [&] {
        calendar.setCurrentPage(2009 - month / 12, 12 - month % 12);
        ++month;
        untilMarked(calendar);
    });
    std::printf("  (last list held %d rows)\n", panel.grid->model()->rowCount());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    shell::PrepareProcess();
    // The program loads the browser engine when first needed, after telling it to draw
    // without a graphics driver; this benchmark links the engine from the start, so
    // that must be said before the engine's own start-up code runs with the application.
    if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    shell::Application app(argc, argv);
    shell::UseChineseInterface(app);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("startup") && argc > 2)
        return startup(QString::fromLocal8Bit(argv[2]));
    if (mode == QLatin1String("daylist"))
        return daylistFigures();
    if (mode == QLatin1String("search"))
        return searchFigures();
    if (mode == QLatin1String("articles"))
        return articleFigures();
    if (mode == QLatin1String("responsiveness"))
        return responsiveness(argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString());
    if (mode == QLatin1String("daylist10m") && argc > 2)
        return daylistAtTenMillion(argv[2]);
    if (mode == QLatin1String("makedb") && argc > 2) {
        linkBigDatabase(test::TempDir(), QDate::currentDate());
        std::filesystem::copy_file(bench::BigNewsDatabase(1000000, 2000, QDate::currentDate()),
                                   std::string(argv[2]) + "/nd.cfg", std::filesystem::copy_options::overwrite_existing);
        test::makeCatalogueFile(std::string(argv[2]) + "/cd.cfg");
        return 0;
    }
    std::fprintf(stderr, "usage: ui_bench startup DIR | daylist | daylist10m DIR | search | articles | responsiveness "
                         "[index|run|update] "
                         "| makedb DIR\n");
    return 2;
}
