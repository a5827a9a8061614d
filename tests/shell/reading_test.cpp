// Finding and reading: search across days, the calendar's marks, the reading keys
// and the names screen readers announce.
#include "daylist/day_list.h"
#include "daylist/day_list_panel.h"
#include "daylist/search_box.h"
#include "shell_fixture.h"

#include <QAccessible>
#include <QLineEdit>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

using namespace velmora;
using namespace velmora::test;

namespace {

// Returns the requested accessible text, Name by default, or an empty string when Qt gives no
// accessible interface for the object, so a missing interface fails the comparison instead of
// dereferencing null.
QString spoken(QObject* object, QAccessible::Text what = QAccessible::Name) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    return iface ? iface->text(what) : QString();
}

} // namespace

// Seeds four rows: one read row dated 2009-04-20, two unread rows with the default date, which the
// tests count as today, and one deleted row whose title also holds the search words, so every
// search must leave deleted rows out.
class ReadingTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        insertRow(nd, {.title = "旧闻：搜索引擎的故事", .link = "http://x/1", .pubdate = "2009-04-20", .readed = 1});
        insertRow(nd, {.title = "今天的搜索引擎新闻", .link = "http://x/2"});
        insertRow(nd, {.title = "今天的第二条", .link = "http://x/3"});
        insertRow(nd, {.title = "已删除的搜索引擎", .link = "http://x/4", .del = 1});
    }
    // Besides make(), makes the window active so key clicks reach it, and waits for the start-up
    // gathering run to end before the test proceeds.
    shell::Tfrmmain& start() {
        auto& w = make();
        w.activateWindow();
        QApplication::setActiveWindow(&w);
        EXPECT_TRUE(runEnds());
        return w;
    }
};

TEST_F(ReadingTest, SearchListsEveryDayAndEscapeOrTheCalendarReturnsToTheDay) {
    auto& w = start();
    const QString daySummary = w.lblinfo->text();
    QTest::keyClick(w.NextGrid1->view(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(w.edtSearch->hasFocus()) << "Ctrl+F goes to the search field";

    // Each search text with the titles it must list, taken from every day: "搜索引擎" finds two rows,
    // today's first, not the deleted one; the label then reads the hit count, 2, 1 and 0.
    const std::tuple<QString, QStringList> cases[] = {
        {"搜索引擎", {"今天的搜索引擎新闻", "旧闻：搜索引擎的故事"}},
        {"旧", {"旧闻：搜索引擎的故事"}},
        {"没有", {}},
    };
    for (const auto& [text, expected] : cases) {
        w.edtSearch->setText(text);
        QTest::keyClick(w.edtSearch, Qt::Key_Return);
        EXPECT_EQ(titles(), expected) << text.toStdString();
        EXPECT_EQ(w.lblinfo->text(), QStringLiteral("共找到 %1 条").arg(expected.size()));
    }

    // A title written by another program after start is found too.
    insertRow(nd, {.title = "后来写入的搜索引擎消息", .link = "http://x/5", .pubdate = "2009-03-01"});
    // The row was inserted straight into the database after start-up, so the search must read the
    // stored rows as they are now.
    w.edtSearch->setText("后来写入");
    QTest::keyClick(w.edtSearch, Qt::Key_Return);
    EXPECT_EQ(titles(), QStringList{"后来写入的搜索引擎消息"});
    // In a list of hits the time column shows each row's own date, here 1 March, since the rows
    // may come from any day.
    EXPECT_EQ(w.NextGrid1->model()->cellText(daylist::ColTime, 0), daylist::DisplayDate("2009-03-01"))
        << "the date shows which day";

    // Escape in the field returns to the day listed before the search, with its summary line and
    // an empty field.
    QTest::keyClick(w.edtSearch, Qt::Key_Escape);
    EXPECT_EQ(titles(), (QStringList{"今天的第二条", "今天的搜索引擎新闻"}));
    EXPECT_EQ(w.lblinfo->text(), daySummary);
    EXPECT_EQ(w.edtSearch->text(), "");

    // Esc in the list of hits returns too, with the field emptied.
    w.edtSearch->setText("搜索引擎");
    QTest::keyClick(w.edtSearch, Qt::Key_Return);
    // Three hits now: the two found earlier plus the row inserted above.
    ASSERT_EQ(titles().size(), 3);
    w.NextGrid1->view()->setFocus();
    QTest::keyClick(w.NextGrid1->view(), Qt::Key_Escape);
    EXPECT_EQ(titles().size(), 2) << "Esc in the list";
    EXPECT_EQ(w.lblinfo->text(), daySummary);
    EXPECT_EQ(w.edtSearch->text(), "");

    w.edtSearch->setText("搜索引擎");
    QTest::keyClick(w.edtSearch, Qt::Key_Return);
    ASSERT_EQ(titles().size(), 3);
    // The calendar's click handler is called directly with the day already selected; a search must
    // give way to that day's list.
    w.calendarClicked(w.calendar->selectedDate());
    EXPECT_EQ(titles().size(), 2) << "clicking the day shown returns to it";
    EXPECT_EQ(w.lblinfo->text(), daySummary);

    // The read filter lists none of today's two unread rows; clicking the same day must then drop
    // the filter and list both again.
    w.dayList()->readFilter->click();
    ASSERT_EQ(titles().size(), 0) << "nothing read yet";
    w.calendarClicked(w.calendar->selectedDate());
    EXPECT_EQ(titles().size(), 2) << "clicking the day shown leaves a filter";
    EXPECT_EQ(w.lblinfo->text(), daySummary);
}

TEST_F(ReadingTest, CalendarMarksFollowRunsMarksDeletesAndTheMonth) {
    auto& w = start();
    const QDate today(2009, 5, 2);
    // Only the two live rows of today count, both unread; the deleted row and the April row are
    // left out of today's mark.
    EXPECT_EQ(w.calendar->markText(today), "共 2 条，未读 2 条");
    EXPECT_EQ(w.calendar->dateTextFormat(today).fontWeight(), QFont::Bold);
    EXPECT_EQ(w.calendar->dateTextFormat(today).toolTip(), "共 2 条，未读 2 条");
    EXPECT_EQ(w.calendar->markText(QDate(2009, 5, 3)), "");
    EXPECT_EQ(w.calendar->dateTextFormat(QDate(2009, 5, 3)).fontWeight(), QFont::Normal);
    EXPECT_TRUE(spoken(w.calendar, QAccessible::Description).contains("共 2 条，未读 2 条"));

    w.NextGrid1->selectRow(0);
    // N2 marks the selected row read, so unread falls from 2 to 1; N6, with the confirmation
    // answered yes, deletes it, so the total falls to 1.
    w.N2->trigger();
    ASSERT_TRUE(settled());
    EXPECT_EQ(w.calendar->markText(today), "共 2 条，未读 1 条") << "marking read";
    dialogs.answer = true;
    w.N6->trigger();
    ASSERT_TRUE(settled());
    EXPECT_EQ(w.calendar->markText(today), "共 1 条，未读 1 条") << "deleting";

    // One item dated today is served; after the run the day again has two rows, both unread, the
    // new one included.
    server.route("/A/2009-05-02.shtml", {200, "<li><span class=\"date\">2009-05-02</span><a href=\"n/9\" "
                                              "target=\"_blank\">新来的</a></li>"});
    addSource(cd, "admin5", server.base() + "/A/", "0");
    w.btn1Click();
    ASSERT_TRUE(runEnds());
    // waitFor is used because the marks are read again on a worker after the run, not at once.
    EXPECT_TRUE(waitFor([&] { return w.calendar->markText(today) == "共 2 条，未读 2 条"; })) << "after a run";

    // Turning the calendar to April makes it read that month's marks; the 20 April row is read, so
    // unread is 0 yet the day is still bold.
    w.calendar->setCurrentPage(2009, 4);
    ASSERT_TRUE(settled());
    EXPECT_EQ(w.calendar->markText(QDate(2009, 4, 20)), "共 1 条，未读 0 条") << "another month shown";
    EXPECT_EQ(w.calendar->dateTextFormat(QDate(2009, 4, 20)).fontWeight(), QFont::Bold);
}

TEST_F(ReadingTest, ReadingKeys) {
    auto& w = start();
    QWidget* grid = w.NextGrid1->view();
    grid->setFocus();
    // The article windows open already, the start page among them, so each check below counts from
    // this number.
    const qsizetype windows = w.articles->windows().size();

    // Space opens the next unread row: the first opens row 0 and marks it read, the second opens
    // row 1, the third finds none left and only sets the hint, so two windows were added in all.
    QTest::keyClick(grid, Qt::Key_Space);
    ASSERT_EQ(w.articles->windows().size(), windows + 1);
    EXPECT_EQ(w.NextGrid1->selectedRow(), 0);
    EXPECT_EQ(w.NextGrid1->model()->cellInt(daylist::ColRead, 0), 1) << "opened and read";
    QTest::keyClick(grid, Qt::Key_Space);
    EXPECT_EQ(w.NextGrid1->selectedRow(), 1);
    EXPECT_EQ(w.stHint->text(), "");
    QTest::keyClick(grid, Qt::Key_Space);
    EXPECT_EQ(w.stHint->text(), "没有未读的新闻");
    EXPECT_EQ(w.articles->windows().size(), windows + 2);

    // Ctrl+W closes one article window; the close is waited for because it does not take effect at
    // once.
    QTest::keyClick(grid, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(waitFor([&] { return w.articles->windows().size() == windows + 1; })) << "Ctrl+W";

    // Alt+Left and Alt+Right step one day from the day listed; CurrentDate uses the unpadded y-M-d
    // form, as in "2009-5-1".
    QTest::keyClick(grid, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(w.CurrentDate, "2009-5-1");
    QTest::keyClick(grid, Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(w.CurrentDate, "2009-5-2");
    // No day after today holds data, so the step is refused with a message and the listed day
    // stays 2 May.
    QTest::keyClick(grid, Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(dialogs.messages.last(), "该日期没有数据") << "no day after today";
    EXPECT_EQ(w.CurrentDate, "2009-5-2");
    EXPECT_EQ(w.shownDay(), QDate(2009, 5, 2)) << "what \"测试\" reads, not the calendar's refused day";
    // The calendar keeps the refused day; the keys still step from the day listed.
    const qsizetype refusals = dialogs.messages.count("该日期没有数据");
    QTest::keyClick(grid, Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(dialogs.messages.count("该日期没有数据"), refusals + 1) << "the day after is refused again";
    QTest::keyClick(grid, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(w.CurrentDate, "2009-5-1") << "the day before the one listed";
    QTest::keyClick(grid, Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(w.CurrentDate, "2009-5-2");

    // F5 is pressed only once no run is under way, and the status line is cleared first so the
    // text checked comes from F5's own run.
    ASSERT_TRUE(runEnds());
    w.st1->clear();
    QTest::keyClick(grid, Qt::Key_F5);
    EXPECT_EQ(w.st1->text(), "【2009-05-02】资讯更新完毕,共更新：0条") << "F5 updates today";
    EXPECT_TRUE(runEnds());

    // The keys help is checked only for a few fragments, so the wording around them can change
    // without breaking the test.
    w.HelpKeys1->trigger();
    for (const char* key : {"Alt+←", "Ctrl+W", "F2\t收藏夹中", "Shift+F10"})
        EXPECT_TRUE(dialogs.messages.last().contains(QString::fromUtf8(key))) << key;
}

// Digits typed into the calendar: its date editor misreads the Chinese date format
// into days thousands of years away. The calendar keeps to days a news reader holds.
TEST_F(ReadingTest, TypingIntoTheCalendarNeverPicksADayOutOfReach) {
    auto& w = start();
    w.calendar->setFocus();
    const qsizetype shown = dialogs.messages.size();
    // Keys go to the calendar's focused child when it has one, so the typed digits reach whatever
    // widget takes keyboard input there.
    QTest::keyClicks(w.calendar->focusWidget() ? w.calendar->focusWidget() : w.calendar, "20090501");
    QTest::keyClick(w.calendar->focusWidget() ? w.calendar->focusWidget() : w.calendar, Qt::Key_Return);
    // Whatever the digits produce, the selected day must stay at or above the minimum and in 1990
    // or later, with no message shown and CurrentDate following the calendar.
    EXPECT_GE(w.calendar->selectedDate(), w.calendar->minimumDate());
    EXPECT_GE(w.calendar->selectedDate().year(), 1990) << w.calendar->selectedDate().toString().toStdString();
    EXPECT_EQ(dialogs.messages.size(), shown) << dialogs.messages.join('|').toStdString();
    EXPECT_EQ(QDate::fromString(w.CurrentDate, "yyyy-M-d"), w.calendar->selectedDate());

    // A day set directly in the far past must end at 1990 or later too, with CurrentDate following
    // the calendar.
    w.calendar->setSelectedDate(QDate(1200, 1, 1));
    EXPECT_GE(w.calendar->selectedDate().year(), 1990);
    EXPECT_EQ(QDate::fromString(w.CurrentDate, "yyyy-M-d"), w.calendar->selectedDate());
}

TEST_F(ReadingTest, ControlsAndPictureColumnsHaveSpokenNames) {
    auto& w = start();
    // Accessible names belong to the toolbar's widgets, not to the actions, so each button is
    // found through widgetForAction.
    QToolBar* bar = w.findChild<QToolBar*>();
    ASSERT_NE(bar, nullptr);
    const std::pair<QAction*, QString> buttons[] = {
        {w.bsSkinSpeedButton1, "Velmora主页"}, {w.btn1, "更新今日资讯"}, {w.btn2, "平铺窗口"}, {w.btn4, "层叠窗口"}};
    for (const auto& [action, name] : buttons) {
        QWidget* button = bar->widgetForAction(action);
        EXPECT_EQ(spoken(button), name);
        EXPECT_FALSE(spoken(button, QAccessible::Description).isEmpty()) << name.toStdString();
    }
    const std::pair<QToolButton*, QString> filters[] = {{w.RzToolbarButton1, "只显示收藏的新闻"},
                                                        {w.RzToolbarButton2, "只显示标记为重点的新闻"},
                                                        {w.RzToolbarButton3, "只显示已读的新闻"},
                                                        {w.RzToolbarButton4, "只显示未读的新闻"}};
    for (const auto& [button, name] : filters)
        EXPECT_EQ(spoken(button), name);
    EXPECT_EQ(spoken(w.edtSearch), "搜索标题");

    w.NextGrid1->selectRow(0);
    // z1 marks row 0 important while it is still unread; the picture columns must then read 未读
    // (unread) and 重点 (important) to a screen reader, and after N2 the read column reads 已读
    // (read).
    w.z1->trigger();
    const auto& m = *w.NextGrid1->model();
    EXPECT_EQ(m.index(0, daylist::ColRead).data(Qt::AccessibleTextRole).toString(), "未读");
    EXPECT_EQ(m.index(0, daylist::ColFlag).data(Qt::AccessibleTextRole).toString(), "重点");
    w.N2->trigger();
    EXPECT_EQ(m.index(0, daylist::ColRead).data(Qt::AccessibleTextRole).toString(), "已读");
}
