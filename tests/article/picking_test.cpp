/*
 * Tests the page picker end to end: a listing page served by the local HttpServer is opened in the
 * picker's web view, and clicks are made by JavaScript run in the application world. The picker's
 * picked signals are gathered into picks. The title, link and date paths picked are then made into
 * an extract::ListingRule and applied with extract::ApplyRule to the same HTML, which must read
 * every item. The other tests check the hint shown for a click out of order, Esc ending picking
 * and removing the window, and an address that cannot be opened. SetUp connects the picker before
 * any page is opened, and waitUntilReady must pass before any click, because the picking script
 * has to be present.
 */
#include "article/page_picker.h"
#include "extract/listing_rule.h"
#include "support/event_wait.h"
#include "support/http_server.h"

#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <QPointer>

using namespace velmora;
using namespace velmora::article;
using velmora::test::HttpServer;
using velmora::test::waitFor;

namespace {

// A forum's table: a category link before each title, a script that would retitle
// the page, and a form that would leave it.
const char* const kTablePage =
    "<html><head><meta charset=utf-8><title>列表</title><script>document.title='脚本运行了'</script></head><body>"
    "<div class=nav><a href=/home>首页</a> <a href=/bbs>论坛</a></div>"
    "<table class=threads>"
    "<tr><td class=cat><a href=/c/1>[公告]</a></td><td><a href=/t/1.html>第一帖</a></td>"
    "<td><span>12</span> <span class=time>5月1日 12:30</span></td></tr>"
    "<tr><td class=cat><a href=/c/2>[讨论]</a></td><td><a href=/t/2.html><b>第二</b>帖</a></td>"
    "<td><span>3</span> <span class=time>5月1日 09:05</span></td></tr>"
    "<tr><td class=cat><a href=/c/2>[讨论]</a></td><td><a href=/t/3.html>第三帖</a></td>"
    "<td><span>0</span> <span class=time>4月30日 23:10</span></td></tr>"
    "</table><form action=/search><input name=q></form></body></html>";

// A plain list of links with dates beside them, items told by their class.
const char* const kListPage = "<html><head><meta charset=utf-8></head><body><ul id=news>"
                              "<li class=head>今日要闻</li>"
                              "<li class=item><a href='/n/1'>新闻一</a><em>2024-05-01</em></li>"
                              "<li class=item><a href='/n/2'>新闻二</a><em>2024-05-01</em></li>"
                              "<li class=item><a href='/n/3'>新闻三</a><em>2024-04-30</em></li>"
                              "</ul></body></html>";

// Titles that are no links, each item's link a "more" link of its own.
const char* const kMoreLinksPage =
    "<html><head><meta charset=utf-8></head><body><div id=list>"
    "<div class=post><b class=t>帖子甲</b> <a href='/p/1'>全文</a> <i>2024-05-01</i></div>"
    "<div class=post><b class=t>帖子乙</b> <a href='/p/2'>全文</a> <i>2024-05-01</i></div>"
    "</div></body></html>";

// News grouped under categories: the items of every group are one list.
const char* const kGroupedPage = "<html><head><meta charset=utf-8></head><body><ul class=cats>"
                                 "<li><h2>国内</h2><ul><li><a href='/g/1'>嵌套新闻一</a><em>2024-05-01</em></li>"
                                 "<li><a href='/g/2'>嵌套新闻二</a><em>2024-05-01</em></li></ul></li>"
                                 "<li><h2>国际</h2><ul><li><a href='/g/3'>嵌套新闻三</a><em>2024-05-01</em></li>"
                                 "<li><a href='/g/4'>嵌套新闻四</a><em>2024-04-30</em></li>"
                                 "<li><a href='/g/5'>嵌套新闻五</a><em>2024-04-30</em></li></ul></li>"
                                 "</ul></body></html>";

// One listing page, the selectors a user would click on it, and the titles, link paths and dates
// the rule built from those clicks must read, in page order; a null linkSelector means the title
// click must give the link as well.
struct Case {
    const char* page;
    const char* titleSelector; ///< what the user clicks as a title
    const char* linkSelector;  ///< and as its link, when the title is none
    const char* dateSelector;  ///< and as that item's date
    std::vector<std::string> titles;
    std::vector<std::string> linkPaths;
    std::vector<std::string> dates;
};

class PickingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The picker gets no parent, so TearDown deletes it; being held in a QPointer, it reads as
        // null once the window has deleted itself, as after Esc, and deleting that null pointer
        // does nothing.
        picker = LoadPagePickers()(nullptr);
        connect();
    }
    void TearDown() override { delete picker.data(); }

    void connect() {
        // Picks are appended in arrival order; last() searches from the back, so a step picked
        // twice yields its newest pick.
        QObject::connect(picker, &PagePicker::picked, [this](const PickedPaths& p) { picks.push_back(p); });
        QObject::connect(picker, &PagePicker::left, [this] { ++leftCount; });
    }
    // The page of the first QWebEngineView under the picker; every script and check below goes
    // through it.
    QWebEnginePage* page() const { return picker->findChild<QWebEngineView*>()->page(); }

    // Runs the script in ApplicationWorld, apart from the page's own scripts, which is where
    // window.velmoraPick is looked for; the callback sets done and waitFor spins the event loop
    // until it does, and answer stays an invalid QVariant if the wait ends first.
    QVariant run(const QString& script) {
        QVariant answer;
        bool done = false;
        page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& v) {
            answer = v;
            done = true;
        });
        EXPECT_TRUE(waitFor([&] { return done; }));
        return answer;
    }
    void openAndWait(const std::string& path) {
        picker->open(QUrl(QString::fromStdString(server.base() + path)));
        waitUntilReady(path);
    }
    void waitUntilReady(const std::string& path) {
        // Ready only when the path is the one asked for and the picking script is defined; for
        // example, opening /old/list0 is not ready until the redirect has reached /list0.
        const QString ready = QStringLiteral("location.pathname == '%1' && !!window.velmoraPick");
        ASSERT_TRUE(waitFor([&] { return run(ready.arg(QString::fromStdString(path))).toBool(); }, 20000))
            << "the picking script runs";
    }
    // The selector is placed inside a double-quoted JavaScript string, so a selector must hold no
    // double quote; none of the selectors used here do.
    void click(const char* selector) {
        run(QStringLiteral("document.querySelector(\"%1\").click()").arg(QString::fromUtf8(selector)));
    }
    // The pointer returned points into picks and is valid only until picks is appended to or
    // cleared.
    const PickedPaths* last(PickStep step) const {
        for (auto it = picks.rbegin(); it != picks.rend(); ++it)
            if (it->step == step)
                return &*it;
        return nullptr;
    }

    HttpServer server;
    QPointer<PagePicker> picker;
    std::vector<PickedPaths> picks;
    int leftCount = 0;
};

} // namespace

TEST_F(PickingTest, ClickingATitleAndADateGivesARuleThatReadsEveryItem) {
    // The table case clicks the <b> inside the second title link and the third row's time; the
    // grouped case takes its title from the first group and its date from the second, yet all five
    // items across both groups must be read. The table shows no year, so the year in its expected
    // dates comes from the date given to ApplyRule.
    const Case cases[] = {
        {kTablePage,
         "table tr:nth-child(2) td:nth-child(2) a b",
         nullptr,
         "table tr:nth-child(3) .time",
         {"第一帖", "第二帖", "第三帖"},
         {"/t/1.html", "/t/2.html", "/t/3.html"},
         {"2024-05-01 12:30:00", "2024-05-01 09:05:00", "2024-04-30 23:10:00"}},
        {kListPage,
         "li.item:nth-child(3) a",
         nullptr,
         "li.item:nth-child(2) em",
         {"新闻一", "新闻二", "新闻三"},
         {"/n/1", "/n/2", "/n/3"},
         {"2024-05-01", "2024-05-01", "2024-04-30"}},
        {kMoreLinksPage,
         ".post:nth-child(2) .t",
         ".post:nth-child(2) a",
         ".post:nth-child(1) i",
         {"帖子甲", "帖子乙"},
         {"/p/1", "/p/2"},
         {"2024-05-01", "2024-05-01"}},
        {kGroupedPage,
         "ul.cats > li:nth-child(1) li:nth-child(2) a",
         nullptr,
         "ul.cats > li:nth-child(2) li:nth-child(1) em",
         {"嵌套新闻一", "嵌套新闻二", "嵌套新闻三", "嵌套新闻四", "嵌套新闻五"},
         {"/g/1", "/g/2", "/g/3", "/g/4", "/g/5"},
         {"2024-05-01", "2024-05-01", "2024-05-01", "2024-04-30", "2024-04-30"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.titleSelector);
        // Each case gets its own path, /list0 to /list3, from its index in cases, so the readiness
        // check cannot pass on the page of the case before.
        const std::string path = "/list" + std::to_string(&c - cases);
        server.route(path, {200, c.page, "Content-Type: text/html; charset=utf-8\r\n"});
        // The listing is reached through a redirect, as a site moved to https is.
        server.route("/old" + path, {301, "", "Location: " + path + "\r\n"});
        // Cleared so that last() sees only this case's picks.
        picks.clear();
        // The old path is opened, so waitUntilReady(path) also waits for the redirect to finish.
        picker->open(QUrl(QString::fromStdString(server.base() + "/old" + path)));
        waitUntilReady(path);

        click(c.titleSelector);
        // A title that is no link must first arrive as a title pick alone, and only the separate
        // link click may add a link pick.
        if (c.linkSelector) {
            ASSERT_TRUE(waitFor([&] { return last(PickStep::Title) != nullptr; }));
            EXPECT_EQ(last(PickStep::Link), nullptr) << "a title that is no link gives no link";
            click(c.linkSelector);
        }
        // On failure the picker's hint text is printed to show what it asked for instead.
        ASSERT_TRUE(waitFor([&] { return last(PickStep::Link) != nullptr; }))
            << "a title that is a link gives both; "
            << picker->findChild<QObject*>("hint")->property("text").toString().toStdString();
        // Copied by value, because the date click below appends to picks and would leave a pointer
        // into it dangling.
        const PickedPaths title = *last(PickStep::Title);
        // Matches counts the items the title's item path finds, such as 3 for the table and 5 for
        // the grouped page.
        EXPECT_EQ(title.matches, static_cast<int>(c.titles.size())) << title.itemPath.toStdString();
        click(c.dateSelector);
        ASSERT_TRUE(waitFor([&] { return last(PickStep::Date) != nullptr; }));

        extract::ListingRule rule;
        rule.name = "picked";
        rule.address = "{yyyy}-{mm}-{dd}.html"; // every item kept with its own date
        rule.itemPath = title.itemPath.toStdString();
        rule.titlePath = title.fieldPath.toStdString();
        rule.linkPath = last(PickStep::Link)->fieldPath.toStdString();
        rule.datePath = last(PickStep::Date)->fieldPath.toStdString();
        // The date pick must report the same item path as the title, so all the rule's field paths
        // hang off one item path.
        EXPECT_EQ(last(PickStep::Date)->itemPath, title.itemPath);
        const extract::RuleExtraction got =
            extract::ApplyRule(rule, c.page, server.base() + path, "text/html; charset=utf-8",
                               {QDate(2024, 5, 1), QDateTime(QDate(2024, 5, 1), QTime(18, 0))});
        ASSERT_EQ(got.error, "") << rule.itemPath;
        ASSERT_EQ(got.items.size(), c.titles.size()) << rule.itemPath << " | " << rule.titlePath;
        for (size_t i = 0; i < got.items.size(); ++i) {
            EXPECT_EQ(got.items[i].title, c.titles[i]) << rule.titlePath;
            EXPECT_EQ(got.items[i].link, server.base() + c.linkPaths[i]) << rule.linkPath;
            EXPECT_EQ(got.items[i].date, c.dates[i]) << rule.datePath;
        }
        EXPECT_EQ(page()->url().path().toStdString(), path) << "a click on a link picks, it does not follow";
        EXPECT_NE(page()->title(), "脚本运行了") << "the page's own scripts do not run";
    }
}

// setStep(Date) puts the picker at the date step with no title picked, so the click on a date must
// only change the hint and give no pick.
TEST_F(PickingTest, ClicksOutsideAnyListAreExplainedAndEscLeaves) {
    server.route("/list", {200, kListPage, "Content-Type: text/html; charset=utf-8\r\n"});
    openAndWait("/list");
    picker->setStep(PickStep::Date);
    click("li.item em");
    EXPECT_TRUE(waitFor([&] {
        return picker->findChild<QObject*>("hint")->property("text").toString().contains("标题");
    })) << "a date before any title asks for the title first";
    EXPECT_TRUE(picks.empty());

    // Esc is dispatched on the document from the script, and it must end picking with a single
    // left signal and then destroy the picker window.
    run("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}))");
    EXPECT_TRUE(waitFor([&] { return leftCount == 1; }));
    EXPECT_TRUE(waitFor([&] { return picker.isNull(); })) << "the window goes when picking ends";
}

TEST_F(PickingTest, APageThatCannotBeOpenedIsSaidSo) {
    picker->open(QUrl(QStringLiteral("http://127.0.0.1:1/"))); // nothing listens there
    // The hint is checked for its wording about an address that cannot be opened; the failure
    // message prints whatever it says instead.
    EXPECT_TRUE(waitFor([&] {
        return picker->findChild<QObject*>("hint")->property("text").toString().contains("无法打开");
    })) << picker->findChild<QObject*>("hint")->property("text").toString().toStdString();
}
