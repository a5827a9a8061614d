/*
 * Tests how the shell tells of new items and the parts that run behind the window. WorthTelling
 * picks items by notify mode and watch words, and NotificationSummary and NotificationBody build
 * the text. DesktopNotifier is driven against a fake notification service on a private D-Bus.
 * BackgroundShellTest writes options to the fixture's ini file and sends the window's
 * notifications to that bus, so each run's notification can be read back from the fake service.
 * The window tests also cover the tray, scheduled runs and the first run after midnight, waiting
 * for each run to end before checking.
 */
#include "config/options.h"
#include "daylist/day_list_panel.h"
#include "fake_notifications.h"
#include "shell/notifier.h"
#include "shell/scheduler.h"
#include "shell/tray_icon.h"
#include "shell_fixture.h"
#include "support/sample_pages.h"

#include <QMenu>
#include <QRegularExpression>

namespace velmora::test {
namespace {

using config::NotifyMode;
using shell::NewItem;

// Keeps only the titles, so the chosen items and their order compare as a plain list.
std::vector<QString> titlesOf(const std::vector<NewItem>& items) {
    std::vector<QString> out;
    for (const NewItem& i : items)
        out.push_back(i.title);
    return out;
}

TEST(Notifications, WhichNewItemsAreWorthTelling) {
    const std::vector<NewItem> fresh = {{3, "plain news"}, {2, "百度算法更新"}, {1, "Google SEO guide"}};
    struct Case {
        NotifyMode mode;
        QStringList words;
        std::vector<QString> told;
    };
    // Watched words match without case and blank words are ignored; a word matches only as a whole
    // substring, so a longer word finds nothing; AllNew puts watched items first and keeps the
    // rest in order.
    const Case cases[] = {
        {NotifyMode::Never, {"算法"}, {}},
        {NotifyMode::WatchedOnly, {"算法", "seo"}, {"百度算法更新", "Google SEO guide"}},
        {NotifyMode::WatchedOnly, {}, {}},
        {NotifyMode::WatchedOnly, {" ", "更新了"}, {}},
        {NotifyMode::AllNew, {"seo"}, {"Google SEO guide", "plain news", "百度算法更新"}},
        {NotifyMode::AllNew, {}, {"plain news", "百度算法更新", "Google SEO guide"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(titlesOf(shell::WorthTelling(fresh, c.mode, c.words)), c.told)
            << config::NotifyModeKey(c.mode).toStdString() << " " << c.words.join(',').toStdString();
}

TEST(Notifications, TheTextSaysTheCountAndUpToFiveTitles) {
    std::vector<NewItem> items;
    // Seven items give five title lines and an ellipsis line; two items give both titles with no
    // ellipsis.
    for (int i = 1; i <= 7; ++i)
        items.push_back({i, QStringLiteral("title %1").arg(i)});
    EXPECT_EQ(shell::NotificationSummary(7), "Velmora：7 条新资讯");
    EXPECT_EQ(shell::NotificationBody(items), "title 1\ntitle 2\ntitle 3\ntitle 4\ntitle 5\n…");
    items.resize(2);
    EXPECT_EQ(shell::NotificationBody(items), "title 1\ntitle 2");
}

class DesktopNotifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Tests need a running dbus-daemon; they are skipped when the private bus has no address.
        if (bus.address().isEmpty())
            GTEST_SKIP() << "dbus-daemon did not start";
    }
    PrivateBus bus;
    FakeNotifications service;
};

TEST_F(DesktopNotifierTest, ShowsWithTheViewActionAndReportsIt) {
    ASSERT_TRUE(service.serve(bus.address()));
    shell::DesktopNotifier notifier(QDBusConnection::connectToBus(bus.address(), "notifier-a"));
    int views = 0;
    QObject::connect(&notifier, &shell::DesktopNotifier::viewRequested, [&] { ++views; });
    notifier.show("Velmora：1 条新资讯", "a <b> & c");
    ASSERT_TRUE(waitFor([&] { return service.shown.size() == 1; }));
    // A fixed wait so the id the service returns reaches the notifier before the checks and the
    // next show.
    waitFor([] { return false; }, 300); // the service's answer comes back
    EXPECT_EQ(service.shown[0].summary, "Velmora：1 条新资讯");
    // The body is escaped before sending, so title characters are never read as markup by the
    // service.
    EXPECT_EQ(service.shown[0].body, "a &lt;b&gt; &amp; c") << "titles are text, not markup";
    EXPECT_TRUE(service.shown[0].actions.contains("查看"));
    // The first notification replaces none.
    EXPECT_EQ(service.shown[0].replaces, 0u);
    EXPECT_EQ(service.shown[0].desktopEntry, "net.velmora.Velmora") << "the installed entry's name";

    notifier.show("Velmora：2 条新资讯", "x");
    ASSERT_TRUE(waitFor([&] { return service.shown.size() == 2; }));
    // The second passes the first one's id, 101 from this service, as the one it replaces.
    EXPECT_EQ(service.shown[1].replaces, 101u) << "the new one takes the old one's place";

    // An action on the replaced id is ignored; only the id shown last emits viewRequested.
    service.invoke(101, "view");
    waitFor([] { return false; }, 200);
    EXPECT_EQ(views, 0) << "an action of a notification no longer shown";
    service.invoke(102, "view");
    EXPECT_TRUE(waitFor([&] { return views == 1; }));
}

TEST_F(DesktopNotifierTest, WithoutAServiceNothingHappens) {
    shell::DesktopNotifier notifier(QDBusConnection::connectToBus(bus.address(), "notifier-b"));
    notifier.show("Velmora：1 条新资讯", "x");
    waitFor([] { return false; }, 300);
    EXPECT_TRUE(service.shown.isEmpty());
    // A bus that cannot be reached must also leave show without effect rather than fail.
    shell::DesktopNotifier unconnected(QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "notifier-c"));
    unconnected.show("Velmora：1 条新资讯", "x");
}

// A window whose runs are told of on a private bus.
class BackgroundShellTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        if (bus.address().isEmpty())
            GTEST_SKIP() << "dbus-daemon did not start";
        ASSERT_TRUE(service.serve(bus.address()));
        // The window made later sends its notifications to this private bus.
        notificationBus = bus.address();
    }
    void writeOptions(NotifyMode mode, QStringList words) {
        config::Options o;
        o.notify = mode;
        o.watchWords = std::move(words);
        ASSERT_TRUE(config::WriteOptions(QString::fromStdString(dir.file("velmora.ini")), o));
    }
    void settle() {
        // Waits a fixed time, long enough for a notification sent at the end of a run to reach the
        // service.
        waitFor([] { return false; }, 300);
    }
    PrivateBus bus;
    FakeNotifications service;
};

struct TellCase {
    const char* name;
    NotifyMode mode;
    QStringList words;
    std::vector<QString> summaries;
    QString body;
};

class TellingTest : public BackgroundShellTest, public ::testing::WithParamInterface<TellCase> {};

TEST_P(TellingTest, OneNotificationPerRunOfWhatTheOptionsSayIsWorthIt) {
    const TellCase& c = GetParam();
    // Seen before the run: never told. Stored for another day: never told.
    insertRow(nd, {.title = "算法 seen before", .link = "http://a5/seen"});
    insertRow(nd, {.title = "算法 of yesterday", .pubdate = "2009-05-01"});
    // Two items for today: one plain, one holding the watched word.
    server.route("/src/2009-05-02.shtml", {200, Admin5Page(std::vector<std::string>{"plain one", "百度算法更新"})});
    addSource(cd, "admin5", server.base() + "/src/", "1");
    writeOptions(c.mode, c.words);
    make(false);
    ASSERT_TRUE(runEnds());
    settle();
    std::vector<QString> summaries;
    for (const auto& s : service.shown)
        summaries.push_back(s.summary);
    EXPECT_EQ(summaries, c.summaries);
    if (!service.shown.isEmpty()) {
        EXPECT_EQ(service.shown[0].body, c.body);
    }

    // The next run stores nothing new: nothing more is said.
    window->btn1Click();
    ASSERT_TRUE(runEnds());
    settle();
    EXPECT_EQ(service.shown.size(), c.summaries.size());
}

// One notification per run: WatchedOnly tells the watched item, AllNew tells both with the watched
// first, and Never or WatchedOnly without words tells nothing.
INSTANTIATE_TEST_SUITE_P(
    Options, TellingTest,
    ::testing::Values(
        TellCase{"watched", NotifyMode::WatchedOnly, {"算法"}, {"Velmora：1 条新资讯"}, "百度算法更新"},
        TellCase{
            "all, watched first", NotifyMode::AllNew, {"算法"}, {"Velmora：2 条新资讯"}, "百度算法更新\nplain one"},
        TellCase{"none", NotifyMode::Never, {"算法"}, {}, ""},
        TellCase{"watched without words", NotifyMode::WatchedOnly, {}, {}, ""}),
    [](const auto& info) {
        QString n = QString::fromLatin1(info.param.name);
        // Test names take only letters and underscores, so every other character becomes "_".
        n.replace(QRegularExpression("[^A-Za-z]"), "_");
        return n.toStdString();
    });

// A run for another day picked in the calendar tells nothing; taking the notification's action
// brings back today, shows the window and selects today's item.
TEST_F(BackgroundShellTest, ARunOfAnotherDayIsNotToldAndViewShowsToday) {
    writeOptions(NotifyMode::AllNew, {});
    server.route("/src/2009-05-01.shtml",
                 {200, Admin5Page(std::vector<SampleItem>{{"old news", "n/1", "2009-05-01"}})});
    server.route("/src/2009-05-02.shtml", {200, Admin5Page(std::vector<std::string>{"today's news"})});
    addSource(cd, "admin5", server.base() + "/src/", "0");
    auto& w = make(false);
    ASSERT_TRUE(runEnds());
    ASSERT_TRUE(waitFor([&] { return service.shown.size() == 1; }));

    w.calendar->setSelectedDate(QDate(2009, 5, 1));
    ASSERT_TRUE(runEnds());
    settle();
    EXPECT_EQ(service.shown.size(), 1) << "nothing for another day";
    EXPECT_EQ(titles(), QStringList{"old news"});

    service.invoke(101, "view");
    ASSERT_TRUE(waitFor([&] { return w.calendar->selectedDate() == today; }));
    EXPECT_TRUE(w.isVisible());
    ASSERT_TRUE(settled());
    ASSERT_GE(w.NextGrid1->selectedRow(), 0);
    EXPECT_EQ(w.NextGrid1->model()->cellText(daylist::ColTitle, w.NextGrid1->selectedRow()), "today's news");
}

TEST_F(ShellTest, TheTrayShowsTodaysCountsAndItsMenuCommands) {
    insertRow(nd, {.title = "unread"});
    insertRow(nd, {.title = "read", .readed = 1});
    insertRow(nd, {.title = "yesterday", .pubdate = "2009-05-01"});
    auto& w = make(false);
    ASSERT_TRUE(runEnds());
    ASSERT_NE(w.tray, nullptr);
    // Counts cover today's rows only: two today, one of them unread; the row of another day is
    // left out.
    EXPECT_EQ(w.tray->toolTip(), "今天 2 条，未读 1 条");
    QStringList texts;
    for (const QAction* a : w.tray->menu->actions())
        if (!a->isSeparator())
            texts << a->text();
    EXPECT_EQ(texts, (QStringList{"显示主窗口", "立即更新", "退出"}));

    w.NextGrid1->selectRow(titles().indexOf("unread"));
    // Marking the selected unread row as read updates the tooltip once the counts are read again.
    w.N2Click();
    ASSERT_TRUE(settled()) << "the counts are read on a worker";
    EXPECT_EQ(w.tray->toolTip(), "今天 2 条，未读 0 条") << "reading changes the count";

    const int started = w.gatherer()->StartedCount();
    addSource(cd, "admin5", server.base() + "/src/", "0");
    // The tray's update action starts a run, seen in the gatherer's start count.
    w.tray->updateAction->trigger();
    EXPECT_GT(w.gatherer()->StartedCount(), started) << "立即更新 runs today's update";
    ASSERT_TRUE(runEnds());

    w.hide();
    w.tray->showAction->trigger();
    EXPECT_TRUE(w.isVisible());
    w.tray->quitAction->trigger();
    EXPECT_FALSE(w.isVisible());
}

TEST(TrayIcon, TheCountIsDrawnOnTheIcon) {
    const QImage none = shell::CountedIcon(0).pixmap(32).toImage();
    const QImage three = shell::CountedIcon(3).pixmap(32).toImage();
    const QImage many = shell::CountedIcon(150).pixmap(32).toImage();
    EXPECT_FALSE(none.isNull());
    EXPECT_NE(none, three);
    EXPECT_NE(three, many);
}

// keepInTray is read from the options, yet close still ends the window, since there is no tray to
// return to.
TEST_F(ShellTest, WithoutATrayClosingTheWindowEndsTheProgramEvenWhenAskedToStay) {
    config::Options o;
    o.keepInTray = true;
    ASSERT_TRUE(config::WriteOptions(QString::fromStdString(dir.file("velmora.ini")), o));
    auto& w = make();
    EXPECT_TRUE(w.options().keepInTray);
    EXPECT_TRUE(w.close()) << "no tray to come back from: the window closes";
}

TEST_F(ShellTest, AScheduledRunIsTheUpdateButtonsRun) {
    // The page answers after 300 ms, so the run is still under way when the second runDue arrives.
    server.route("/slow/2009-05-02.shtml",
                 {.status = 200, .body = Admin5Page(std::vector<std::string>{"gathered"}), .delayMs = 300});
    addSource(cd, "admin5", server.base() + "/slow/", "0");
    auto& w = make(false);
    ASSERT_TRUE(runEnds());
    // Another day is shown; today's scheduled run does not change it.
    w.calendar->setSelectedDate(QDate(2009, 5, 1));
    ASSERT_TRUE(runEnds());
    const int started = w.gatherer()->StartedCount();
    // A scheduled run reads today even while another day is shown, and the shown day stays
    // selected afterwards.
    emit w.scheduler()->runDue();
    EXPECT_EQ(w.st1->text(), "正在更新【2009-05-02】资讯...");
    EXPECT_EQ(w.gatherer()->StartedCount(), started + 1);
    emit w.scheduler()->runDue();
    EXPECT_EQ(w.gatherer()->StartedCount(), started + 1) << "no second run while one is under way";
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(w.CurrentDate, "2009-5-1");
    EXPECT_EQ(w.calendar->selectedDate(), QDate(2009, 5, 1));
}

TEST_F(ShellTest, TheFirstRunPastMidnightReadsTheDayBeforeOnceMore) {
    const auto day2 = [](std::vector<SampleItem> items) {
        return HttpServer::Response{.status = 200, .body = Admin5Page(items)};
    };
    server.route("/src/2009-05-02.shtml", day2({{"evening", "e/1.shtml"}}));
    server.route("/src/2009-05-03.shtml", day2({{"morning", "m/1.shtml", "2009-05-03"}}));
    addSource(cd, "admin5", server.base() + "/src/", "0");
    auto& w = make(false);
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(titles(), QStringList{"evening"});

    // The day's listing gains an item after its last run, and the clock passes midnight.
    server.route("/src/2009-05-02.shtml", day2({{"late evening", "e/2.shtml"}, {"evening", "e/1.shtml"}}));
    today = QDate(2009, 5, 3);
    const int started = w.gatherer()->StartedCount();
    // The first run after the date changes reads the day before and then today, counted as two
    // starts within one run.
    emit w.scheduler()->runDue();
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(w.gatherer()->StartedCount(), started + 2) << "the day before, then today, as one run";
    EXPECT_EQ(titles(), (QStringList{"late evening", "evening"}));
    w.calendar->setSelectedDate(today);
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(titles(), QStringList{"morning"});

    const int again = w.gatherer()->StartedCount();
    // A later run reads only today.
    emit w.scheduler()->runDue();
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(w.gatherer()->StartedCount(), again + 1) << "the day before is read once, not at every run";

    // Another midnight: today picked in the calendar reads the day before as well.
    today = QDate(2009, 5, 4);
    const int picked = w.gatherer()->StartedCount();
    // Picking today in the calendar after another midnight also reads the day before first.
    w.calendar->setSelectedDate(today);
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(w.gatherer()->StartedCount(), picked + 2);
}

} // namespace
} // namespace velmora::test
