/*
 * Exercises the main window's commands through the shell fixture: article windows are opened,
 * listed, arranged, activated and closed; files are opened through the fake dialog; Ctrl+N is
 * tried inside and outside a page; and the update check is run. Each test calls make() for the
 * window and reads results from `w.articles`, the fixture's `dialogs` record and its `server`.
 * waitFor polls until the page loads have finished, because titles and focus proxies arrive later.
 */
#include "article/frmchild.h"
#include "shell_fixture.h"

#include <QMdiArea>
#include <QMenu>
#include <QTabBar>
#include <QTest>
#include <QWebEngineView>
#include <fstream>

using namespace velmora;
using namespace velmora::test;

TEST_F(ShellTest, ArticleWindowCommands) {
    auto& w = make();
    ASSERT_EQ(w.articles->windows().size(), 1) << "the home page";
    // The home page's title arrives only after its load, so the test polls for up to 15 seconds.
    EXPECT_TRUE(waitFor([&] { return w.articles->windows().first()->windowTitle() == "Home"; }, 15000));
    EXPECT_TRUE(w.btn2->isEnabled());
    EXPECT_TRUE(w.btn4->isEnabled());

    w.FileNew1->trigger();
    w.FileNew1->trigger();
    ASSERT_EQ(w.articles->windows().size(), 3);
    const auto* third = qobject_cast<article::Tfrmchild*>(w.articles->windows().last());
    ASSERT_NE(third, nullptr);
    // Before the second trigger there are two windows, so the new page's host is noname + (2 + 1),
    // which gives noname3.
    EXPECT_EQ(third->embdwb1->url().host(), "noname3") << "NONAME + number of windows + 1";

    // The window menu lists every article window after its own two entries.
    emit w.windowMenu->aboutToShow();
    QStringList entries;
    for (QAction* a : w.windowMenu->actions())
        entries << (a->isSeparator() ? "-" : a->text());
    // Two arranging commands and a separator, then one entry for each of the three windows, make
    // six.
    ASSERT_EQ(entries.size(), 6);
    EXPECT_EQ(entries.mid(0, 3), (QStringList{"平铺窗口", "层叠窗口", "-"}));
    EXPECT_EQ(entries[3], "Home");
    // Entry 3 is the first window's entry, so triggering it activates the home window.
    w.windowMenu->actions()[3]->trigger();
    EXPECT_EQ(w.articles->activeWindow(), w.articles->windows().first());

    w.WindowCascadeItem->trigger(); // "平铺窗口" tiles
    for (auto* c : w.articles->windows())
        EXPECT_FALSE(c->isMaximized());
    w.WindowTileItem->trigger(); // "层叠窗口" cascades
    EXPECT_EQ(w.articles->tabBar()->count(), 3);

    // A double click on a tab closes the active window; elsewhere on the bar nothing.
    w.bsknmdtbsbr1MouseDown(Qt::LeftButton, true, QPoint(-50, -50));
    EXPECT_EQ(w.articles->windows().size(), 3);
    // A single click on a tab leaves all three windows open.
    w.bsknmdtbsbr1MouseDown(Qt::LeftButton, false, w.articles->tabBar()->tabRect(0).center());
    EXPECT_EQ(w.articles->windows().size(), 3);
    w.articles->activate(w.articles->windows()[1]);
    // Window 1 is active but the double click lands on tab 2, and that mismatch is what keeps
    // every window open.
    w.bsknmdtbsbr1MouseDown(Qt::LeftButton, true, w.articles->tabBar()->tabRect(2).center());
    EXPECT_EQ(w.articles->windows().size(), 3) << "a tab that slid under the pointer after a close button's click";
    auto* doomed = w.articles->windows()[1];
    // The double click now falls on the active window's own tab, so that window is the one closed.
    w.bsknmdtbsbr1MouseDown(Qt::LeftButton, true, w.articles->tabBar()->tabRect(1).center());
    EXPECT_EQ(w.articles->windows().size(), 2);
    EXPECT_FALSE(w.articles->windows().contains(doomed));

    // With no article window left, the buttons that need one turn disabled.
    for (auto* c : w.articles->windows())
        c->close();
    EXPECT_FALSE(w.btn2->isEnabled());
    EXPECT_FALSE(w.btn4->isEnabled());
    w.WindowCascadeItem->trigger(); // nothing to arrange, nothing happens
    EXPECT_TRUE(dialogs.errors.isEmpty());
}

TEST_F(ShellTest, OpenAndHomeCommands) {
    auto& w = make();
    // An empty fileToOpen makes the fake dialog act as cancelled, though it still counts as shown.
    dialogs.fileToOpen.clear();
    w.FileOpen1->trigger();
    EXPECT_EQ(dialogs.openDialogs, 1);
    EXPECT_EQ(w.articles->windows().size(), 1) << "a cancelled dialog opens nothing";
    TempDir files;
    const std::string page = files.file("x.html");
    // The file's title is what the new window should take once the page loads.
    std::ofstream(page) << "<title>Picked</title>";
    dialogs.fileToOpen = QString::fromStdString(page);
    w.FileOpen1->trigger();
    ASSERT_EQ(w.articles->windows().size(), 2);
    EXPECT_TRUE(waitFor([&] { return w.articles->windows().last()->windowTitle() == "Picked"; }, 15000));
    // This button opens the server's root page in a new window.
    w.bsSkinSpeedButton1->trigger();
    ASSERT_EQ(w.articles->windows().size(), 3);
    EXPECT_EQ(qobject_cast<article::Tfrmchild*>(w.articles->windows().last())->embdwb1->url().toString(),
              QString::fromStdString(server.base() + "/"));
}

TEST_F(ShellTest, CtrlNOpensAPlaceholderWindowExceptInsideAPage) {
    auto& w = make();
    w.activateWindow();
    w.NextGrid1->view()->setFocus();
    // The grid has the focus, so the shortcut opens a placeholder window, which is checked by
    // polling.
    QTest::keyClick(w.NextGrid1->view(), Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return w.articles->windows().size() == 2; }, 3000));
    auto* page = qobject_cast<article::Tfrmchild*>(w.articles->windows().last());
    ASSERT_NE(page, nullptr);
    // The web view gets a focus proxy only after it has started, so keys can be sent only once it
    // exists.
    ASSERT_TRUE(waitFor([&] { return page->embdwb1->focusProxy() != nullptr; }));
    page->embdwb1->focusProxy()->setFocus();
    QTest::keyClick(page->embdwb1->focusProxy(), Qt::Key_N, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.articles->windows().size(), 2) << "Ctrl+N inside a page opens nothing";
}

TEST_F(ShellTest, TheUpdateMenuEntryChecksAtOnceAndSaysWhenNothingIsNewer) {
    // The served version equals the program's own, so the check finds nothing newer and says so.
    server.route("/soft/velmora/update.inf", {200, "version=" VELMORA_VERSION "\n"});
    auto& w = make();
    w.FileSaveAsItem->trigger();
    EXPECT_TRUE(waitFor([&] { return dialogs.messages.contains("您使用的已经是最新版本。"); }));
    const qsizetype said = dialogs.messages.size();
    server.route("/soft/velmora/update.inf", {404, ""});
    w.FileSaveAsItem->trigger();
    // Polling a condition that is never true simply lets 300 ms of events run, so a late message
    // would have time to appear.
    waitFor([] { return false; }, 300);
    EXPECT_EQ(dialogs.messages.size(), said) << "a missing information file is not reported";
}

// With more tabs than the bar shows, after tile and cascade, a click on a tab brings
// up that tab's window, not whichever tab the bar moved under the pointer meanwhile.
TEST_F(ShellTest, AClickedTabBringsUpItsOwnWindowAfterCascade) {
    auto& w = make();
    w.show();
    // Twelve new windows plus the home page give thirteen tabs, more than the bar can show at
    // once.
    for (int i = 0; i < 12; ++i)
        w.FileNew1->trigger();
    w.btn2->trigger();
    w.btn4->trigger();
    QCoreApplication::processEvents();
    QTabBar* bar = w.articles->tabBar();
    for (int n = 0; n < 4; ++n) {
        int target = -1;
        // The search starts from the rightmost tab and takes one that is not current, starts at or
        // after the bar's left edge and ends before the bar's last 48 pixels.
        for (int i = bar->count() - 1; i >= 0 && target < 0; --i)
            if (i != bar->currentIndex() && bar->tabRect(i).left() >= 0 && bar->tabRect(i).right() < bar->width() - 48)
                target = i;
        ASSERT_GE(target, 0);
        // The expected window is read by index before the click, so a tab that moves under the
        // pointer shows up as a mismatch.
        article::ArticleWindow* expected = w.articles->windows()[target];
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(target).center());
        QCoreApplication::processEvents();
        EXPECT_EQ(w.articles->activeWindow(), expected) << "tab " << target;
        EXPECT_EQ(bar->currentIndex(), target);
    }
}

// The keys follow the tab clicked. With the focus left in the window before, or
// lost, activating the main window again (shown from the tray, brought up by a
// second start) would bring up whichever window took the focus back.
TEST_F(ShellTest, AClickedTabTakesTheFocusWithIt) {
    auto& w = make();
    w.show();
    // Focus can move only inside an active window, so the test waits for activation first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.FileNew1->trigger();
    w.FileNew1->trigger();
    QCoreApplication::processEvents();
    QTabBar* bar = w.articles->tabBar();
    const auto windows = w.articles->windows();
    ASSERT_GE(windows.size(), 2);
    // Going back to tab 0 checks that the focus leaves window 1 again.
    for (int tab : {0, 1, 0}) {
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
        QCoreApplication::processEvents();
        EXPECT_EQ(w.articles->activeWindow(), windows[tab]) << tab;
        EXPECT_TRUE(windows[tab]->isAncestorOf(QApplication::focusWidget())) << tab;
    }
}
