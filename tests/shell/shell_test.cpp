/*
 * Drives the main window built by the shell fixture through start-up, listing, filters, the
 * calendar, the update button, list actions and broken data files. The checks are the status and
 * summary lines, the dialogs recorded and the number of gathering runs started. Sources are served
 * by the fixture's local HTTP server, and a delayed route keeps a run under way long enough to
 * test what the window does during it. A few tests stand alone: the about box, the error display
 * of ui::Guarded and the folding splitter's hot spot.
 */
#include "daylist/day_list_panel.h"
#include "shell/about_box.h"
#include "shell/folding_splitter.h"
#include "shell/run_messages.h"
#include "shell_fixture.h"
#include "support/sample_pages.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QToolBox>
#include <QToolButton>

#include <fstream>

using namespace velmora;
using namespace velmora::test;

// With nd.cfg removed, the window shows one message, lists nothing, starts no run and must not
// create the file; the home page still opens and startFailure() gives the same reason as the
// status line.
TEST_F(ShellTest, StartingWithoutTheNewsFileSaysSoOnceAndStartsNothing) {
    nd.close();
    std::filesystem::remove(dir.file("nd.cfg"));
    auto& w = make();
    EXPECT_EQ(dialogs.messages, QStringList{"错误，联系开发者"});
    EXPECT_EQ(w.NextGrid1->model()->rowCount(), 0);
    EXPECT_EQ(w.lblinfo->text(), "");
    EXPECT_EQ(w.CurrentDate, "");
    EXPECT_EQ(w.gatherer()->StartedCount(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("nd.cfg")));
    EXPECT_EQ(w.articles->windows().size(), 1) << "the home page still opens";
    EXPECT_TRUE(w.st1->text().startsWith("无法打开资讯数据")) << "the status line says why";
    EXPECT_EQ(w.startFailure(), w.st1->text());
}

// 5000 bytes of one repeated value make a file that is no database; the status line must name the
// folder and carry the database's error, and the file must be left byte for byte as written.
TEST_F(ShellTest, ANewsFileThatIsNoDatabaseIsNamedAndLeftAsItWas) {
    nd.close();
    const std::string garbage(5000, '\x7f');
    {
        std::ofstream out(dir.file("nd.cfg"), std::ios::binary | std::ios::trunc);
        out << garbage;
    }
    auto& w = make(false);
    EXPECT_EQ(dialogs.messages, QStringList{"错误，联系开发者"});
    EXPECT_TRUE(w.st1->text().contains(QString::fromStdString(dir.path().string()))) << w.st1->text().toStdString();
    EXPECT_TRUE(w.st1->text().contains("not a database")) << w.st1->text().toStdString();
    std::ifstream in(dir.file("nd.cfg"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), garbage);
}

TEST_F(ShellTest, StartUpListsTodayAndRunsTodaysGathering) {
    // The 500 ms delay keeps today's run going past make(), so the status read before show() is
    // still the running message.
    server.route("/slow/2009-05-02.shtml", {.status = 200, .body = Admin5Page({"gathered"}), .delayMs = 500});
    addSource(cd, "admin5", server.base() + "/slow/", "0");
    insertRow(nd, {.title = "first"});
    insertRow(nd, {.title = "second", .readed = 1});
    insertRow(nd, {.title = "yesterday", .pubdate = "2009-05-01"});
    auto& w = make(false);
    EXPECT_EQ(w.st1->text(), "正在更新【2009-05-02】资讯...") << "before the window is shown";
    EXPECT_EQ(w.windowTitle(), "Tidewell");
    EXPECT_EQ(w.CurrentDate, "2009-5-2");
    // Today's two rows only, yesterday's left out; row 1 is "first", unread, so it is bold and
    // numbered 2, and the summary counts 2 rows with 1 unread.
    EXPECT_EQ(titles(), (QStringList{"second", "first"}));
    EXPECT_EQ(w.NextGrid1->model()->cellInt(daylist::ColSerial, 1), 2);
    EXPECT_TRUE(w.NextGrid1->model()->cellBold(daylist::ColTitle, 1));
    EXPECT_EQ(w.calendar->selectedDate(), today);
    EXPECT_EQ(w.lblinfo->text(), daylist::SummaryLine("2009-5-2", {2, 1, 0, 0}, daylist::FullSummary));
    EXPECT_TRUE(dialogs.messages.isEmpty());
    w.show();
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(w.st1->text(), "【2009-5-2】资讯更新完毕,共更新：1条");
    // The gathered row is listed first after the run, showing the day is read again when the run
    // ends.
    EXPECT_EQ(titles(), (QStringList{"gathered", "second", "first"})) << "the end of the run lists the day again";
    EXPECT_EQ(w.dayList()->counts().total, 3);
}

TEST_F(ShellTest, CompositionAtStart) {
    auto& w = make();
    EXPECT_EQ(w.windowTitle(), "Tidewell") << "a maximised article window does not change the caption";
    EXPECT_FALSE(w.N5->isVisible());
    EXPECT_EQ(w.advnvbr1->currentIndex(), 1);
    EXPECT_EQ(w.advnvbr1->itemText(0), "选择新闻日期");
    EXPECT_EQ(w.advnvbr1->itemText(1), "我的收藏");
    EXPECT_TRUE(w.NextGrid1->view()->isColumnHidden(daylist::ColId));
    EXPECT_TRUE(w.NextGrid1->view()->isColumnHidden(daylist::ColLink));
    // Tooltips read from button 4 down to 1, and button 4 lies left of button 1, so the filter
    // buttons run right to left by number.
    const QStringList hints{w.RzToolbarButton4->toolTip(), w.RzToolbarButton3->toolTip(), w.RzToolbarButton2->toolTip(),
                            w.RzToolbarButton1->toolTip()};
    EXPECT_EQ(hints,
              (QStringList{"只显示未读的新闻", "只显示已读的新闻", "只显示标记为重点的新闻", "只显示收藏的新闻"}));
    EXPECT_LT(w.RzToolbarButton4->x(), w.RzToolbarButton1->x());
    EXPECT_EQ(w.bsSkinSpeedButton1->toolTip(), "Velmora主页");
    EXPECT_EQ(w.btn1->toolTip(), "更新今日资讯");
    EXPECT_EQ(w.btn2->toolTip(), "平铺窗口");
    QStringList popup;
    for (QAction* a : w.bsSkinPopupMenu1->actions())
        popup << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(popup,
              (QStringList{"标记为未读", "标记为已读", "标记为重点", "-", "添加到收藏", "保存全文", "删除当前项"}));
    // The summary panel lies over the grid's footer.
    EXPECT_EQ(w.pnlinfo->y(), w.NextGrid1->height() - 20);
    // The title column gets the width left after 415 pixels, never below 8: a 600-pixel grid gives
    // 185, a 400-pixel grid gives 8.
    EXPECT_EQ(w.NextGrid1->columnWidth(daylist::ColTitle), std::max(8, w.NextGrid1->width() - 415));
}

TEST_F(ShellTest, FiltersAndTheirSummaryLines) {
    insertRow(nd, {.title = "fav", .flag = 3});
    insertRow(nd, {.title = "imp", .readed = 1, .flag = 2});
    insertRow(nd, {.title = "plain"});
    insertRow(nd, {.title = "gone", .del = 1});
    insertRow(nd, {.title = "folder", .pubdate = "", .imageindex = 0});
    auto& w = make();
    // Of the five rows only fav, imp and plain count: the deleted row and the dateless folder row
    // are left out, so 3 rows, 2 unread, and one each for the two flagged rows.
    const daylist::DayCounts c{3, 2, 1, 1};
    struct Case {
        QToolButton* button;
        QStringList titles;
        daylist::SummaryMode mode;
    };
    const Case cases[] = {{w.RzToolbarButton1, {"fav"}, daylist::FavouriteOnly},
                          {w.RzToolbarButton2, {"imp"}, daylist::ImportantOnly},
                          {w.RzToolbarButton3, {"imp"}, daylist::ReadOnly},
                          {w.RzToolbarButton4, {"plain", "fav"}, daylist::UnreadOnly}};
    for (const auto& k : cases) {
        k.button->click();
        EXPECT_EQ(titles(), k.titles) << k.mode;
        EXPECT_EQ(w.lblinfo->text(), daylist::SummaryLine("2009-5-2", c, k.mode));
    }
    // Another day in the calendar lists the whole of that day again.
    w.calendar->setSelectedDate(QDate(2009, 5, 1));
    EXPECT_EQ(w.CurrentDate, "2009-5-1");
    w.calendar->setSelectedDate(today);
    EXPECT_EQ(titles(), (QStringList{"plain", "imp", "fav"}));
}

TEST_F(ShellTest, ALaterDayInTheCalendarHasNoData) {
    insertRow(nd, {.title = "today"});
    auto& w = make();
    const int started = w.gatherer()->StartedCount();
    // Tomorrow is refused with one message and no run; the list and CurrentDate stay on today
    // while the calendar itself keeps tomorrow selected.
    w.calendar->setSelectedDate(today.addDays(1));
    EXPECT_EQ(dialogs.messages, QStringList{"该日期没有数据"});
    EXPECT_EQ(w.CurrentDate, "2009-5-2");
    EXPECT_EQ(titles(), QStringList{"today"});
    EXPECT_EQ(w.gatherer()->StartedCount(), started);
    EXPECT_EQ(w.calendar->selectedDate(), today.addDays(1)) << "the calendar keeps the chosen day";
}

TEST_F(ShellTest, CalendarKeysWalkTheDays) {
    addSource(cd, "admin5", server.base() + "/none/", "0");
    auto& w = make();
    w.advnvbr1->setCurrentIndex(0);
    QWidget* view = w.calendar->findChild<QTableView*>();
    ASSERT_NE(view, nullptr);
    view->setFocus();
    // Each key moves from the last day: from 2 May, Left gives 1 May, Up a week to 24 April,
    // PageUp a month to 25 March, Home and End the month's ends, Down a week to 7 April, and
    // PageDown gives 7 May, which is after today and is refused.
    const std::pair<int, QString> steps[] = {{Qt::Key_Left, "2009-5-1"},   {Qt::Key_Up, "2009-4-24"},
                                             {Qt::Key_Right, "2009-4-25"}, {Qt::Key_PageUp, "2009-3-25"},
                                             {Qt::Key_Home, "2009-3-1"},   {Qt::Key_End, "2009-3-31"},
                                             {Qt::Key_Down, "2009-4-7"},   {Qt::Key_PageDown, "2009-5-7"}};
    for (const auto& [key, day] : steps) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &press);
        // The refused step leaves the message, and CurrentDate stays on 7 April, the last day
        // accepted.
        if (day == "2009-5-7") {
            EXPECT_EQ(dialogs.messages.last(), "该日期没有数据");
            EXPECT_EQ(w.CurrentDate, "2009-4-7");
        } else {
            EXPECT_EQ(w.CurrentDate, day) << key;
            // Each accepted day shows in the status line the running message for that date.
            EXPECT_EQ(w.st1->text(), shell::RunningMessage(QDate::fromString(day, "yyyy-M-d")));
        }
    }
}

TEST_F(ShellTest, TheUpdateButtonWaitsForTodaysRun) {
    // An empty page delayed 400 ms keeps the start-up run going while the button is pressed.
    server.route("/slow/2009-05-02.shtml", {.status = 200, .body = "", .delayMs = 400});
    addSource(cd, "admin5", server.base() + "/slow/", "0");
    auto& w = make();
    const int started = w.gatherer()->StartedCount();
    ASSERT_EQ(w.st1->text(), "正在更新【2009-05-02】资讯...");
    // Pressed during today's run, no second run starts; once it ends, one press starts exactly one
    // more.
    w.btn1->trigger();
    EXPECT_EQ(w.gatherer()->StartedCount(), started) << "today's run is under way";
    ASSERT_TRUE(runEnds());
    w.btn1->trigger();
    EXPECT_EQ(w.gatherer()->StartedCount(), started + 1);
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(w.st1->text(), "【2009-05-02】资讯更新完毕,共更新：0条");
}

// A run whose items could not be stored does not say it is done.
TEST_F(ShellTest, ARunThatCouldNotStoreSaysWhyInTheStatusLine) {
    server.route("/A/2009-05-02.shtml", {200, Admin5Page(NumberedItems(0, 2, "Item ", "n/", "2009-05-02"))});
    addSource(cd, "admin5", server.base() + "/A/", "0");
    // The trigger makes every insert into news fail with "no room", so the store error must reach
    // the status line while the count stays 0.
    nd.exec("create trigger refuse before insert on news begin select raise(fail, 'no room'); end");
    auto& w = make();
    ASSERT_TRUE(runEnds());
    EXPECT_TRUE(w.st1->text().startsWith("【2009-5-2】资讯更新出错：no room")) << w.st1->text().toStdString();
    EXPECT_TRUE(w.st1->text().endsWith(",共更新：0条")) << w.st1->text().toStdString();
}

TEST_F(ShellTest, AMissingCatalogueAtTheButtonShowsTheErrorAndFreesTheButton) {
    cd.close();
    std::filesystem::remove(dir.file("cd.cfg"));
    auto& w = make();
    // Without cd.cfg the start-up run already fails with a message; the button then reports an
    // error naming the file, ending with a full stop, and the status line shows the failure.
    EXPECT_EQ(dialogs.messages, QStringList{"错误，联系开发者"}) << "start-up reports the failed run";
    w.btn1->trigger();
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors.first().contains("cd.cfg")) << dialogs.errors.first().toStdString();
    EXPECT_TRUE(dialogs.errors.first().endsWith('.'));
    EXPECT_EQ(w.st1->text(), "更新出错...");
}

TEST_F(ShellTest, MenuActionsWithoutASelectedRowShowTheIndexError) {
    auto& w = make();
    // With no row selected each of N3, N2, z1 and N6 reports the same index error; N6 is the only
    // one that asks for confirmation first.
    for (QAction* a : {w.N3, w.N2, w.z1, w.N6})
        a->trigger();
    EXPECT_EQ(dialogs.errors, QStringList(4, "List index out of bounds (-1)."));
    EXPECT_EQ(dialogs.questions, QStringList{"确定删除吗？"});
}

TEST_F(ShellTest, ActionsOnTheListRewriteTheFullSummary) {
    insertRow(nd, {.title = "a"});
    insertRow(nd, {.title = "b", .link = "http://127.0.0.1:1/b"});
    auto& w = make();
    // The unread filter is on, then row 1 is marked read: the list keeps both rows and the label
    // switches to the full summary with 1 unread.
    w.RzToolbarButton4->click();
    ASSERT_TRUE(settled());
    w.NextGrid1->selectRow(1);
    w.N2->trigger();
    EXPECT_EQ(titles(), (QStringList{"b", "a"})) << "the filtered list keeps its rows";
    EXPECT_EQ(w.lblinfo->text(), daylist::SummaryLine("2009-5-2", {2, 1, 0, 0}, daylist::FullSummary));
    const int before = static_cast<int>(w.articles->windows().size());
    // A double-click opens an article window and marks the row read, so unread reaches 0 once the
    // worker has read the counts.
    emit w.NextGrid1->view()->doubleClicked(w.NextGrid1->model()->index(0, daylist::ColTitle));
    EXPECT_EQ(w.articles->windows().size(), before + 1);
    ASSERT_TRUE(settled()) << "the counts are read on a worker";
    EXPECT_EQ(w.lblinfo->text(), daylist::SummaryLine("2009-5-2", {2, 0, 0, 0}, daylist::FullSummary));
    // A no answer cancels N6 and keeps both rows; with yes, the Delete key removes the selected
    // row, each attempt asking once.
    dialogs.answer = false;
    w.NextGrid1->selectRow(0);
    w.N6->trigger();
    EXPECT_EQ(titles().size(), 2);
    dialogs.answer = true;
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QCoreApplication::sendEvent(w.NextGrid1->view(), &del);
    EXPECT_EQ(titles(), QStringList{"a"});
    EXPECT_EQ(dialogs.questions.size(), 2);
}

TEST(AboutBox, ShowsTheDataFolderAndOneDefaultButtonThatCloses) {
    // The folder name holds markup so the label can be checked to show it as plain text.
    shell::TAboutBox box(QStringLiteral("/home/u/<b>news</b>"));
    EXPECT_EQ(box.DataFolderLabel->text(), "数据文件夹：/home/u/<b>news</b>");
    EXPECT_EQ(box.DataFolderLabel->textFormat(), Qt::PlainText) << "a folder's name is never markup";
    EXPECT_EQ(box.windowTitle(), "About");
    EXPECT_EQ(box.size(), QSize(298, 157));
    EXPECT_EQ(box.OKButton->text(), "知道了，Velmora");
    EXPECT_EQ(box.OKButton->geometry(), QRect(72, 105, 129, 33));
    EXPECT_TRUE(box.OKButton->isDefault());
    box.show();
    box.OKButton->click();
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.result(), QDialog::Accepted);
}

TEST(DefaultErrorDisplay, AppendsAFullStop) {
    RecordingDialogs d;
    // Guarded catches what each lambda throws: "boom" gets a full stop, "done." keeps its single
    // one, a thrown int gives the unknown error, and no throw records nothing.
    ui::Guarded(d, [] { throw std::runtime_error("boom"); });
    ui::Guarded(d, [] { throw std::runtime_error("done."); });
    ui::Guarded(d, [] { throw 42; });
    ui::Guarded(d, [] {});
    EXPECT_EQ(d.errors, (QStringList{"boom.", "done.", "Unknown error."}));
}

TEST_F(ShellTest, ARightClickSelectsTheRowUnderThePointer) {
    insertRow(nd, {.title = "a"});
    insertRow(nd, {.title = "b"});
    auto& w = make();
    QTableView* view = w.NextGrid1->view();
    const QRect second = view->visualRect(w.NextGrid1->model()->index(1, daylist::ColTitle));
    // The event carries the centre of row 1's title cell in viewport and global coordinates, as a
    // real right click would.
    QContextMenuEvent click(QContextMenuEvent::Mouse, second.center(), view->viewport()->mapToGlobal(second.center()));
    QCoreApplication::sendEvent(view->viewport(), &click);
    EXPECT_EQ(w.NextGrid1->selectedRow(), 1);
    EXPECT_TRUE(w.bsSkinPopupMenu1->isVisible());
    w.bsSkinPopupMenu1->hide();
}

TEST_F(ShellTest, TheHotSpotFoldsTheBottomPanelAwayAndBack) {
    auto& w = make();
    // The bottom pane's height is kept so that unfolding can be checked to restore exactly that
    // height.
    const int height = w.rzpnl1Splitter->sizes().last();
    ASSERT_GT(height, 0);
    w.rzpnl1Splitter->toggleFold();
    EXPECT_TRUE(w.rzpnl1Splitter->isFolded());
    EXPECT_EQ(w.rzpnl1Splitter->sizes().last(), 0);
    w.rzpnl1Splitter->toggleFold();
    EXPECT_FALSE(w.rzpnl1Splitter->isFolded());
    EXPECT_EQ(w.rzpnl1Splitter->sizes().last(), height);
}

// A screen reader reads the status bar's children: the indicator of sources that need
// attention says nothing while it is hidden.
TEST_F(ShellTest, AHiddenSourcesIndicatorIsNotHeard) {
    auto& w = make();
    // No source has been added to the catalogue, so the indicator stays hidden, and while hidden
    // it has neither a name nor text for a screen reader.
    w.ShowSourceWarnings();
    EXPECT_TRUE(w.stSources->isHidden());
    EXPECT_EQ(w.stSources->accessibleName(), "");
    EXPECT_EQ(w.stSources->text(), "");
}
