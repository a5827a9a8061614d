/*
 * Tests the daily overview shown in the first tab. It checks how the page's HTML is built and
 * escaped from an Overview, and how an address the web engine reports after a click is matched
 * back to its item. Using the shell fixture, it checks that the overview appears when the site
 * root cannot be reached and is rewritten after a later gathering run. It also checks that the
 * overview's links open items the way the day list does, storing them as read.
 */
#include "article/frmchild.h"
#include "shell/scheduler.h"
#include "shell/start_page.h"
#include "shell_fixture.h"
#include "store/query.h"
#include "support/sample_pages.h"

#include <QWebEnginePage>
#include <QWebEngineView>

namespace velmora::test {
namespace {

TEST(StartPage, SaysTodayAndEscapesWhatComesFromOutside) {
    shell::Overview o;
    o.day = "2009-5-2";
    o.total = 3;
    o.unread = 2;
    // The titles with "<" and "&" test escaping, and the javascript: address tests that only web
    // addresses become links.
    o.items = {{"百度算法<更新>", "http://a5/n/1", true},
               {"plain & simple", "https://x/2", false},
               {"a hostile link", "javascript:alert(1)", false}};
    // One source with its reason, which must produce the "needs attention" heading with a count of
    // 1.
    o.sources = {{"http://down.example/list/", "连续 3 次更新失败"}};
    const QString page = shell::OverviewPage(o);
    struct Case {
        const char* what;
        QString text;
        bool present;
    };
    const Case cases[] = {
        {"the title", "<title>今日概览</title>", true},
        {"the counts", "2009-5-2：共 3 条，未读 2 条", true},
        {"a watched item, marked and escaped",
         "<li class=\"watched\"><span class=\"mark\">关注</span> <a href=\"http://a5/n/1\">"
         "百度算法&lt;更新&gt;</a></li>",
         true},
        {"a plain item", "<a href=\"https://x/2\">plain &amp; simple</a>", true},
        {"no link but the web's", "javascript:", false},
        {"the sources", "<h2>1 个来源需要注意</h2>", true},
        {"a source and why", "http://down.example/list/：连续 3 次更新失败", true},
    };
    // On a failure, each case prints the whole page for inspection.
    for (const Case& c : cases)
        EXPECT_EQ(page.contains(c.text), c.present) << c.what << "\n" << page.toStdString();

    // The fields are given in order: day, total, unread, items, sources. With no items the
    // empty-day sentence appears, and with no sources the attention heading is left out.
    const QString empty = shell::OverviewPage({"2009-5-2", 0, 0, {}, {}});
    EXPECT_TRUE(empty.contains("今天还没有资讯"));
    EXPECT_FALSE(empty.contains("需要注意"));
}

TEST(StartPage, AClickedAddressFindsItsItemAsTheEngineWritesIt) {
    shell::Overview o;
    // The fourth field is the id that ClickedItem hands back. The stored addresses differ from
    // what the engine reports: an uppercase host, no trailing slash, and raw Chinese characters.
    o.items = {{"a", "http://A5.example/n/1", false, 1},
               {"b", "http://x.example", false, 2},
               {"c", "https://x.example:443/新闻/3?q=中文", false, 3}};
    // Each address is written the way the engine gives it back, with a lowercase host, an explicit
    // default port, a trailing slash or percent-encoding. An id of 0 means no item should match,
    // as for a different path or about:blank.
    const std::pair<const char*, long long> cases[] = {
        {"http://a5.example/n/1", 1}, {"http://a5.example:80/n/1/", 1},
        {"http://x.example/", 2},     {"https://x.example/%E6%96%B0%E9%97%BB/3?q=%E4%B8%AD%E6%96%87", 3},
        {"http://a5.example/n/2", 0}, {"about:blank", 0},
    };
    for (const auto& [address, id] : cases) {
        const shell::Overview::Item* item = shell::ClickedItem(o, QUrl(address));
        // A null result is compared as id 0.
        EXPECT_EQ(item ? item->id : 0, id) << address;
    }
}

TEST_F(ShellTest, WhenTheMakersSiteCannotBeReachedTheFirstTabShowsTodaysOverview) {
    insertRow(nd, {.title = "算法 news", .link = "http://a5/n/1"});
    // Marking the second row read makes the expected counts 2 in total and 1 unread.
    insertRow(nd, {.title = "plain news", .link = "http://a5/n/2", .readed = 1});
    siteRoot = "http://127.0.0.1:1"; // nothing listens there
    auto& w = make();
    auto* first = qobject_cast<article::Tfrmchild*>(w.articles->windows().value(0));
    ASSERT_NE(first, nullptr);
    // The 30 s limit allows for the failed connection before the overview is shown instead.
    ASSERT_TRUE(waitFor([&] { return first->windowTitle() == "今日概览"; }, 30000))
        << first->windowTitle().toStdString();
    QString text;
    // toPlainText answers through a callback later on, hence the wait for text to fill.
    first->embdwb1->page()->toPlainText([&](const QString& t) { text = t; });
    ASSERT_TRUE(waitFor([&] { return !text.isEmpty(); }));
    EXPECT_TRUE(text.contains("共 2 条，未读 1 条")) << text.toStdString();
    EXPECT_TRUE(text.contains("算法 news"));
    EXPECT_TRUE(text.contains("plain news"));

    // A later run (here a scheduled one) brings news: the overview says so.
    ASSERT_TRUE(runEnds());
    server.route("/src/2009-05-02.shtml",
                 {.status = 200, .body = Admin5Page(std::vector<std::string>{"gathered later"})});
    addSource(cd, "admin5", server.base() + "/src/", "0");
    // Emitting runDue starts a scheduled run at once, instead of waiting for its timer.
    emit w.scheduler()->runDue();
    ASSERT_TRUE(runEnds());
    // The page answers a question still pending when it goes away, after this body.
    const auto latest = std::make_shared<QString>();
    EXPECT_TRUE(waitFor(
        [&] {
            // Each poll asks again, and the check reads whatever answer an earlier poll has
            // already stored in latest.
            first->embdwb1->page()->toPlainText([latest](const QString& t) { *latest = t; });
            return latest->contains("共 3 条，未读 2 条") && latest->contains("gathered later");
        },
        15000))
        << latest->toStdString();
    // The unchanged title shows that the overview was rewritten in place, not replaced by another
    // page.
    EXPECT_EQ(first->windowTitle(), "今日概览");
}

// A link of the overview does what a double click in the day list does: the item
// opens in an article window, its row loses its bold and is stored read, and the
// summary line is rewritten. The overview itself stays.
TEST_F(ShellTest, AnOverviewLinkOpensItsItemAsTheDayListDoes) {
    // The served page has the title 第一条, so the opened window's title proves that the item's page
    // loaded.
    server.route(
        "/n/1", {200, "<html><head><title>第一条</title></head></html>", "Content-Type: text/html; charset=utf-8\r\n"});
    const long long id = insertRow(nd, {.title = "算法 news", .link = server.base() + "/n/1"});
    insertRow(nd, {.title = "plain news", .link = "http://a5/n/2", .readed = 1});
    // This row's link is clicked later, after the day list has moved to another day.
    const long long unlisted = insertRow(nd, {.title = "another", .link = server.base() + "/n/3"});
    siteRoot = "http://127.0.0.1:1"; // nothing listens there
    auto& w = make();
    auto* first = qobject_cast<article::Tfrmchild*>(w.articles->windows().value(0));
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(waitFor([&] { return first->windowTitle() == "今日概览"; }, 30000));
    // settled waits for the day list to fill, so that its rows can be looked up by title.
    ASSERT_TRUE(settled());
    const int row = titles().indexOf("算法 news");
    ASSERT_GE(row, 0);
    // A bold title marks an unread row.
    ASSERT_TRUE(w.NextGrid1->model()->cellBold(daylist::ColTitle, row));

    // The click is made inside the page, so it reaches the shell the way a user's click would. The
    // selector matches the link whose href ends in "/n/1".
    first->embdwb1->page()->runJavaScript(QStringLiteral("document.querySelector('a[href$=\"/n/1\"]').click()"));
    // Two windows means the overview's own window plus the new item window.
    ASSERT_TRUE(waitFor([&] { return w.articles->windows().size() == 2; }, 15000)) << "the item's window";
    auto* opened = qobject_cast<article::Tfrmchild*>(w.articles->windows().last());
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(waitFor([&] { return opened->windowTitle() == "第一条"; }, 15000))
        << opened->windowTitle().toStdString() << " " << opened->embdwb1->url().toString().toStdString();
    ASSERT_TRUE(settled());
    EXPECT_FALSE(w.NextGrid1->model()->cellBold(daylist::ColTitle, titles().indexOf("算法 news")));
    EXPECT_TRUE(w.lblinfo->text().contains("其中未读：<B>1</B>条")) << w.lblinfo->text().toStdString();
    // Reads the readed column straight from the news table, independent of what the day list
    // shows.
    const auto readed = [&](long long item) {
        store::Query q(&nd);
        q.add("select readed from news where autoid=:p1");
        q.setParam("p1", static_cast<std::int64_t>(item));
        q.open();
        return q.fieldAsInteger("readed");
    };
    EXPECT_EQ(readed(id), 1);
    EXPECT_EQ(first->windowTitle(), "今日概览") << "the overview is not left";

    // With another day listed, the item is stored read all the same; a link asked to
    // open in a window of its own (Ctrl+click) opens as a plain click does.
    w.calendarClicked(QDate(2009, 5, 1));
    ASSERT_TRUE(settled());
    // A synthetic click with ctrlKey set stands for a Ctrl+click, which asks for a new window.
    first->embdwb1->page()->runJavaScript(
        QStringLiteral("document.querySelector('a[href$=\"/n/3\"]').dispatchEvent(new MouseEvent('click', "
                       "{bubbles: true, cancelable: true, ctrlKey: true}))"));
    ASSERT_TRUE(waitFor([&] { return w.articles->windows().size() == 3; }, 15000));
    EXPECT_EQ(readed(unlisted), 1);
}

} // namespace
} // namespace velmora::test
