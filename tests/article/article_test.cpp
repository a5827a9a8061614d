/*
 * Drives the article area and its windows through a real web engine view against a local HTTP
 * server. It checks captions, window creation and closing, the progress gauge, keyboard shortcuts,
 * tab-bar clicks, tiling and cascading, and the engine's start-up flags. Before each test the
 * fixture registers fixed pages on the server and shows one ArticleArea. Its helpers open a window
 * by address, poll for a caption and run script in a page, each by spinning the event loop through
 * waitFor until a condition holds or its timeout passes. BrowserEngineFlags is tested on its own
 * as a plain function of the given flags, the command line and the sandbox setting.
 */
#include "article/article_area.h"
#include "article/article_window.h"
#include "article/frmchild.h"
#include "support/event_wait.h"
#include "support/http_server.h"
#include "support/news_fixture.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QSet>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <fstream>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::article;
using velmora::test::HttpServer;
using velmora::test::waitFor;

namespace {

// Builds a 200 reply whose header declares UTF-8 HTML, so the engine decodes the Chinese titles as
// the bytes were written.
HttpServer::Response html(const std::string& body) { return {200, body, "Content-Type: text/html; charset=utf-8\r\n"}; }

} // namespace

class ArticleTest : public ::testing::Test {
protected:
    // Routes are registered before any window loads, and the area is resized and shown so its
    // windows get real geometry and visibility, which the maximize, gauge, tiling and cascade
    // checks read.
    void SetUp() override {
        server.route("/titled", html("<html><head><title>标题 A</title></head><body>a</body></html>"));
        server.route("/untitled", html("<html><body>no title</body></html>"));
        // A frameset page: the caption must come from the outer document's title, not from either
        // frame.
        server.route("/frames", html("<html><head><title>Frames</title></head><frameset cols='50%,50%'>"
                                     "<frame src='/titled'><frame src='/untitled'></frameset></html>"));
        // Clicking this link, whose target is _blank, makes the engine ask the window for a new
        // one.
        server.route("/popup", html("<html><head><title>Opener</title></head><body>"
                                    "<a id='a' href='/titled' target='_blank'>go</a></body></html>"));
        server.route("/closer", html("<html><head><title>Closer</title></head><body>bye</body></html>"));
        area.resize(900, 600);
        area.show();
    }
    // Joins the server's base address and a path, e.g. the base plus "/titled".
    std::string url(const char* path) const { return server.base() + path; }
    // Opens through the area and casts to the module's window class so tests reach its view, gauge
    // and status label; a failed cast is recorded as a test failure and null is returned.
    Tfrmchild* open(const QString& address) {
        auto* w = qobject_cast<Tfrmchild*>(area.OpenArticleWindow(address));
        EXPECT_NE(w, nullptr) << "every article window is the module's window";
        return w;
    }
    // The title reaches the caption asynchronously once the engine reports it, so this polls for
    // up to 15 seconds rather than comparing once.
    bool captionIs(Tfrmchild* w, const QString& caption) {
        return waitFor([&] { return w->windowTitle() == caption; }, 15000);
    }
    // runJavaScript is asynchronous; the wait spins the event loop until the result callback has
    // run, so the script has executed before the test goes on.
    void runScript(Tfrmchild* w, const QString& script) {
        bool done = false;
        w->embdwb1->page()->runJavaScript(script, [&](const QVariant&) { done = true; });
        ASSERT_TRUE(waitFor([&] { return done; }));
    }

    HttpServer server;
    ArticleArea area;
};

// Each case expects the placeholder caption at once, then the document's title; a page without a
// title ends with an empty caption rather than keeping the placeholder.
TEST_F(ArticleTest, CaptionIsTheDocumentTitle) {
    const std::pair<const char*, QString> cases[] = {{"/titled", "标题 A"}, {"/untitled", ""}, {"/frames", "Frames"}};
    for (const auto& [path, caption] : cases) {
        Tfrmchild* w = open(QString::fromStdString(url(path)));
        EXPECT_EQ(w->windowTitle(), "正在打开...");
        EXPECT_TRUE(w->isMaximized());
        EXPECT_EQ(area.activeWindow(), w);
        EXPECT_TRUE(captionIs(w, caption)) << path << " gave '" << w->windowTitle().toStdString() << "'";
        EXPECT_TRUE(waitFor([&] { return !w->g1->isVisible(); })) << "the gauge hides when loading ends";
        // Once loading ends the status label is expected to be empty.
        EXPECT_EQ(w->st1->text(), "");
        // The current tab of the area's tab bar carries the same caption as the window.
        const int tab = area.tabBar()->currentIndex();
        EXPECT_EQ(area.tabBar()->tabText(tab), caption);
    }
    // The same area serves every pass of the loop, so three opens must leave three windows.
    EXPECT_EQ(area.windows().size(), 3) << "no window is reused";
}

TEST_F(ArticleTest, ALinkWithANewWindowTargetMakesASecondWindow) {
    Tfrmchild* first = open(QString::fromStdString(url("/popup")));
    ASSERT_TRUE(captionIs(first, "Opener"));
    runScript(first, "document.getElementById('a').click()");
    ASSERT_TRUE(waitFor([&] { return area.windows().size() == 2; }));
    // The new window is expected last in the area's list; the cast also checks it is the module's
    // window class.
    auto* second = qobject_cast<Tfrmchild*>(area.windows().last());
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_TRUE(captionIs(second, "标题 A"));
    EXPECT_EQ(first->windowTitle(), "Opener") << "the first window keeps its page";
    EXPECT_TRUE(second->isMaximized());
}

TEST_F(ArticleTest, APageClosingItselfClosesItsWindow) {
    Tfrmchild* w = open(QString::fromStdString(url("/closer")));
    ASSERT_TRUE(captionIs(w, "Closer"));
    // The QPointer goes null when the window is deleted, which lets the wait observe the close
    // without touching a freed object.
    QPointer<Tfrmchild> guard(w);
    int count = -1;
    // Records the last count the area reports; the starting -1 shows that no signal came at all.
    QObject::connect(&area, &ArticleArea::windowCountChanged, [&](int n) { count = n; });
    runScript(w, "window.close()");
    EXPECT_TRUE(waitFor([&] { return guard.isNull(); }));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(area.tabBar()->count(), 0);
}

// Text and pictures are shown (in a document of the engine's own) under the file's
// name; only what the engine would save rather than show is an error.
TEST_F(ArticleTest, TextAndPicturesShowUnderTheirNameAndADownloadIsAnError) {
    // A 4×4 red PNG is encoded in memory so the server serves real image bytes.
    QByteArray png;
    {
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    server.route("/notes.txt", {200, "plain words", "Content-Type: text/plain\r\n"});
    server.route("/dot.png", {200, png.toStdString(), "Content-Type: image/png\r\n"});
    // The attachment header makes the engine treat the reply as a download rather than something
    // to show.
    server.route("/setup.zip", {200, std::string(2048, 'z'),
                                "Content-Type: application/octet-stream\r\n"
                                "Content-Disposition: attachment; filename=setup.zip\r\n"});
    QStringList errors;
    QObject::connect(&area, &ArticleArea::errorRaised, [&](const QString& e) { errors << e; });
    const std::tuple<const char*, QString, bool> cases[] = {
        {"/notes.txt", "notes.txt", false}, {"/dot.png", "dot.png", false}, {"/setup.zip", "setup.zip", true}};
    for (const auto& [path, caption, error] : cases) {
        errors.clear();
        Tfrmchild* w = open(QString::fromStdString(url(path)));
        // startsWith allows for whatever the engine adds after the file name in the caption of its
        // own document.
        EXPECT_TRUE(waitFor([&] { return w->windowTitle().startsWith(caption); }, 15000))
            << path << " gave '" << w->windowTitle().toStdString() << "'";
        // With an error expected the test waits for it; without one, a short fixed wait gives a
        // stray error time to arrive before the list is compared.
        if (error)
            EXPECT_TRUE(waitFor([&] { return !errors.isEmpty(); }, 5000)) << path;
        else
            test::waitFor([] { return false; }, 300);
        EXPECT_EQ(errors, error ? QStringList{"It's not html document"} : QStringList{}) << path;
        // A further second of event processing before checking that the caption was not replaced
        // afterwards.
        test::waitFor([] { return false; }, 1000);
        EXPECT_TRUE(w->windowTitle().startsWith(caption)) << path << ": the caption stays";
    }
}

// A page asking for a new window while its own window closes must not reach the
// area the closing window has already let go of.
TEST_F(ArticleTest, ANewWindowRequestOfAClosingWindowIsRefused) {
    // about:blank needs no server, so the window can be closed straight away.
    Tfrmchild* w = open(QStringLiteral("about:blank"));
    ASSERT_TRUE(w->close());
    // Called after close, the new-window handler must return null and create nothing in the area.
    EXPECT_EQ(w->embdwb1NewWindow2(), nullptr);
    EXPECT_EQ(area.windows().size(), 0);
}

TEST_F(ArticleTest, AWindowLoadingOnTheNextTurnLoadsItsAddressUnlessClosedFirst) {
    StartBrowserEngine();
    // Whoever waits for the load to start hears of it either way.
    int started = 0;
    // NextTurn defers the load to a later event-loop turn; the callback counts each window's
    // start.
    auto* closed = qobject_cast<Tfrmchild*>(area.OpenArticleWindow(QString::fromStdString(url("/untitled")),
                                                                   ArticleArea::Loading::NextTurn, [&] { ++started; }));
    ASSERT_NE(closed, nullptr);
    // Kept after closing, so what it did on its turn can be looked at.
    closed->setAttribute(Qt::WA_DeleteOnClose, false);
    ASSERT_TRUE(closed->close());
    EXPECT_EQ(area.windows().size(), 0);

    auto* later = qobject_cast<Tfrmchild*>(area.OpenArticleWindow(QString::fromStdString(url("/titled")),
                                                                  ArticleArea::Loading::NextTurn, [&] { ++started; }));
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(area.activeWindow(), later) << "the window shows at once";
    EXPECT_TRUE(captionIs(later, "标题 A"));
    // Two starts: the window closed before its turn reports a start too, although it loads
    // nothing.
    EXPECT_EQ(started, 2);
    EXPECT_EQ(area.windows().size(), 1);
    EXPECT_TRUE(closed->embdwb1->url().isEmpty()) << "a window closed before its turn loads nothing";
    // Deleted by hand because WA_DeleteOnClose was turned off for it.
    delete closed;
}

TEST_F(ArticleTest, LocalFilesAndOtherTextOpen) {
    test::TempDir dir;
    const std::string file = dir.file("page.html");
    // The temporary ofstream flushes and closes at the end of this statement, so the file is
    // complete before the window opens it.
    std::ofstream(file) << "<html><head><title>Local</title></head></html>";
    Tfrmchild* local = open(QString::fromStdString(file));
    EXPECT_TRUE(captionIs(local, "Local"));
    // A bare name that is neither a URL nor an existing file; the engine's error page must replace
    // the placeholder caption.
    Tfrmchild* placeholder = open(QStringLiteral("NONAME1"));
    EXPECT_TRUE(waitFor([&] { return placeholder->windowTitle() != "正在打开..."; }, 20000))
        << "the browser's own error page gives the caption";
}

TEST_F(ArticleTest, GaugeFollowsProgress) {
    Tfrmchild* w = open(QStringLiteral("about:blank"));
    const std::tuple<int, int, int, bool> steps[] = {
        {30, 100, 30, true}, {-1, 100, 0, false}, {40, 0, 0, false}, {120, 100, 100, true}, {0, 100, 0, false}};
    for (const auto& [progress, max, value, shown] : steps) {
        w->embdwb1ProgressChange(progress, max);
        EXPECT_EQ(w->g1->value(), value) << progress << "/" << max;
        EXPECT_EQ(w->g1->isVisible(), shown) << progress << "/" << max;
    }
}

TEST_F(ArticleTest, CtrlNInsideThePageOpensNothing) {
    Tfrmchild* w = open(QString::fromStdString(url("/titled")));
    ASSERT_TRUE(captionIs(w, "标题 A"));
    // Key events go to the focus proxy when the view has one, since that child is what receives
    // keyboard input.
    QWidget* target = w->embdwb1->focusProxy() ? w->embdwb1->focusProxy() : w->embdwb1;
    // A ShortcutOverride the target accepts keeps any Ctrl+N shortcut of the window from firing on
    // the following press.
    QKeyEvent over(QEvent::ShortcutOverride, Qt::Key_N, Qt::ControlModifier);
    QCoreApplication::sendEvent(target, &over);
    EXPECT_TRUE(over.isAccepted()) << "the shortcut is claimed by the page, so no command runs";
    QKeyEvent press(QEvent::KeyPress, Qt::Key_N, Qt::ControlModifier);
    QCoreApplication::sendEvent(target, &press);
    // Lets any queued window creation run before the window count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(area.windows().size(), 1);
}

// Ctrl+W closes the active article from the main window; a second Ctrl+W in the
// window itself would make the key ambiguous, and then neither runs.
TEST_F(ArticleTest, NothingInTheWindowTakesCtrlW) {
    Tfrmchild* w = open(QString::fromStdString(url("/titled")));
    // All actions among the window's children, plus the system menu's actions when it has one.
    QList<QAction*> actions = w->findChildren<QAction*>();
    if (w->systemMenu())
        actions += w->systemMenu()->actions();
    for (QAction* action : actions)
        EXPECT_FALSE(action->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_W))) << action->text().toStdString();
}

// A double click counts on the tab its first press was on, within the double-click
// time: after a click on a close button, which the button takes, the next tab slides
// under the pointer and a second press there must not close it too.
TEST_F(ArticleTest, ADoubleClickCountsOnlyOnTheTabItsFirstPressWasOn) {
    for (int i = 0; i < 3; ++i)
        area.OpenArticleWindow(QStringLiteral("about:blank"));
    ArticleTabBar* bar = area.tabBar();
    int doubles = 0;
    QObject::connect(bar, &ArticleTabBar::mousePressed,
                     [&](Qt::MouseButton, bool dbl, const QPoint&) { doubles += dbl; });
    // Sends a synthetic left-button event at the centre of a tab with an explicit timestamp, so
    // the double-click timing is set by the test rather than the clock.
    const auto send = [&](QEvent::Type type, int tab, quint64 at) {
        const QPoint pos = bar->tabRect(tab).center();
        QMouseEvent e(type, pos, bar->mapToGlobal(pos), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        e.setTimestamp(at);
        QApplication::sendEvent(bar, &e);
    };
    // Press, release and double click on tab 1 within 150 ms: exactly one double click.
    send(QEvent::MouseButtonPress, 1, 1000);
    send(QEvent::MouseButtonRelease, 1, 1050);
    send(QEvent::MouseButtonDblClick, 1, 1150);
    EXPECT_EQ(doubles, 1) << "a double click on one tab";

    // The press is on tab 1, but the double click 4 s later lands on tab 0 after window 0 closes,
    // so the count must stay at one.
    send(QEvent::MouseButtonPress, 1, 5000);
    send(QEvent::MouseButtonRelease, 1, 5050);
    area.windows()[0]->close(); // its close button, long after
    send(QEvent::MouseButtonDblClick, 0, 9100);
    EXPECT_EQ(doubles, 1) << "the tab that slid under the pointer";
}

TEST_F(ArticleTest, TileAndCascadeRestoreAndArrangeEveryWindow) {
    for (int i = 0; i < 3; ++i)
        area.OpenArticleWindow(QStringLiteral("about:blank"));
    area.tile();
    // The MDI viewport's rectangle is where every tiled or cascaded window must lie.
    const QRect client = area.mdiArea()->viewport()->rect();
    for (ArticleWindow* w : area.windows()) {
        EXPECT_FALSE(w->isMaximized());
        EXPECT_TRUE(client.contains(w->geometry())) << "tiled windows lie inside the area";
    }
    area.cascade();
    QList<QPoint> corners;
    for (ArticleWindow* w : area.windows()) {
        EXPECT_FALSE(w->isMaximized());
        corners << w->pos();
    }
    // Sorted by top edge so corners[0] and corners[1] are the two highest windows of the cascade.
    std::sort(corners.begin(), corners.end(), [](QPoint a, QPoint b) { return a.y() < b.y(); });
    EXPECT_LT(corners[0].y(), corners[1].y());
    EXPECT_LT(corners[0].x(), corners[1].x()) << "each window is offset down and right";
    EXPECT_EQ(area.tabBar()->count(), 3) << "the tab bar stays";

    // However many windows, each lies inside the area: the stack starts again at
    // the top rather than running off it, to the right of the round before, so no
    // window lies exactly over another and hides its caption.
    for (int i = 0; i < 20; ++i)
        area.OpenArticleWindow(QStringLiteral("about:blank"));
    area.cascade();
    // With 23 windows, at least two on the viewport's top edge shows that the cascade started
    // again from the top.
    int atTop = 0;
    // Positions as a set: a shared position would make it smaller than the window list.
    QSet<std::pair<int, int>> places;
    for (ArticleWindow* w : area.windows()) {
        EXPECT_TRUE(client.contains(w->geometry())) << "a cascaded window leaves the area";
        atTop += w->pos().y() == client.top();
        places.insert({w->pos().x(), w->pos().y()});
    }
    EXPECT_GE(atTop, 2) << "the stack starts again at the top";
    EXPECT_EQ(places.size(), area.windows().size()) << "two windows in one place";
}

// The engine ignores the arguments after --webEngineArgs once its flags variable is
// set, and the program always sets it: those arguments must reach the variable, a
// host mapping rule (which holds spaces) as one flag.
TEST(BrowserEngineFlags, CarryTheCommandLinesEngineArgumentsIntoTheVariable) {
    // A single flag holding spaces, which must end up in the variable as one quoted flag.
    const QString rule = QStringLiteral("--host-resolver-rules=MAP www.example.com 127.0.0.1:8080");
    // given is the variable's existing value, arguments the program's command line, sandboxOff
    // whether the sandbox is off, and expected the variable that results.
    struct Case {
        const char* what;
        QByteArray given;
        QStringList arguments;
        bool sandboxOff;
        QByteArray expected;
    } cases[] = {
        {"nothing given", "", {"velmora"}, false, "--disable-gpu"},
        {"the sandbox off", "", {"velmora"}, true, "--disable-gpu --no-zygote"},
        {"a rule with spaces is quoted whole",
         "",
         {"velmora", "--webEngineArgs", rule},
         false,
         "\"--host-resolver-rules=MAP www.example.com 127.0.0.1:8080\" --disable-gpu"},
        {"the program's own arguments stay out",
         "--lang=zh-CN",
         {"velmora", "--data-dir", "/tmp/d", "--webEngineArgs", "--enable-logging"},
         false,
         "--lang=zh-CN --enable-logging --disable-gpu"},
        {"a GPU flag after --webEngineArgs keeps the GPU on",
         "",
         {"velmora", "--webEngineArgs", "--enable-gpu-rasterization"},
         false,
         "--enable-gpu-rasterization"},
        {"a GPU named in a value is not a GPU flag",
         "",
         {"velmora", "--webEngineArgs", "--host-resolver-rules=MAP cdn-gpu.example 127.0.0.1:1"},
         false,
         "\"--host-resolver-rules=MAP cdn-gpu.example 127.0.0.1:1\" --disable-gpu"},
        {"a double quote cannot be carried, with or without a space",
         "",
         {"velmora", "--webEngineArgs", "--user-agent=a\"b", "--user-agent=\"a b\"", "--lang=zh-CN"},
         false,
         "--lang=zh-CN --disable-gpu"},
        {"--no-sandbox after --webEngineArgs means no zygote, once",
         "--no-zygote",
         {"velmora", "--webEngineArgs", "--no-sandbox"},
         false,
         "--no-zygote --no-sandbox --disable-gpu"},
    };
    // Per the table: with nothing given only --disable-gpu is added; sandbox off appends
    // --no-zygote; arguments after --webEngineArgs follow the given flags, a flag with spaces
    // wrapped in double quotes and any with a double quote dropped; a gpu flag suppresses
    // --disable-gpu but "gpu" inside a value does not; a --no-zygote already given is not added
    // again.
    for (const Case& c : cases)
        EXPECT_EQ(BrowserEngineFlags(c.given, c.arguments, c.sandboxOff), c.expected) << c.what;
}

// The engine is told how to run before it starts: the flags given to the program
// stay, each added one is there once, and pages are drawn in software.
TEST_F(ArticleTest, TheEngineKeepsTheGivenFlagsAndDrawsInSoftware) {
    Tfrmchild* w = open(QString::fromStdString(url("/titled")));
    ASSERT_TRUE(captionIs(w, "标题 A"));
    // Read after a page has loaded, so the engine is already running with the variable as the
    // program set it.
    const QString flags = QString::fromLocal8Bit(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"));
    EXPECT_TRUE(flags.contains("--no-sandbox")) << flags.toStdString();
    EXPECT_EQ(flags.count("--disable-gpu"), 1) << flags.toStdString();
    EXPECT_EQ(flags.count("--no-zygote"), 1) << "no sandbox, so no zygote: " << flags.toStdString();
    // Both variables are expected set so Qt Quick and the X11 GL integration run without hardware
    // graphics.
    EXPECT_EQ(qgetenv("QT_QUICK_BACKEND"), "software");
    EXPECT_EQ(qgetenv("QT_XCB_GL_INTEGRATION"), "none");
    // A page drawn in software needs no graphics driver in the program (about 50 MiB).
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    EXPECT_FALSE(mapped.contains("_dri.so")) << "a graphics driver is loaded";
}
