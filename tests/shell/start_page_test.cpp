#include "article/frmchild.h"
#include "shell/start_page.h"
#include "shell_fixture.h"

#include <QWebEnginePage>
#include <QWebEngineView>

namespace velmora::test {
namespace {

TEST(StartPage, SaysTodayAndEscapesWhatComesFromOutside) {
    shell::Overview o;
    o.day = "2009-5-2";
    o.total = 3;
    o.unread = 2;
    o.items = {{"百度算法<更新>", "http://a5/n/1", true},
               {"plain & simple", "https://x/2", false},
               {"a hostile link", "javascript:alert(1)", false}};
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
         "<li class=\"watched\"><span class=\"mark\">关注</span> <a href=\"http://a5/n/1\" "
         "target=\"_blank\">百度算法&lt;更新&gt;</a></li>",
         true},
        {"a plain item", "<a href=\"https://x/2\" target=\"_blank\">plain &amp; simple</a>", true},
        {"no link but the web's", "javascript:", false},
        {"the sources", "<h2>1 个来源需要注意</h2>", true},
        {"a source and why", "http://down.example/list/：连续 3 次更新失败", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(page.contains(c.text), c.present) << c.what << "\n" << page.toStdString();

    const QString empty = shell::OverviewPage({"2009-5-2", 0, 0, {}, {}});
    EXPECT_TRUE(empty.contains("今天还没有资讯"));
    EXPECT_FALSE(empty.contains("需要注意"));
}

TEST_F(ShellTest, WhenTheMakersSiteCannotBeReachedTheFirstTabShowsTodaysOverview) {
    insertRow(nd, {.title = "算法 news", .link = "http://a5/n/1"});
    insertRow(nd, {.title = "plain news", .link = "http://a5/n/2", .readed = 1});
    siteRoot = "http://127.0.0.1:1"; // nothing listens there
    auto& w = make();
    auto* first = qobject_cast<article::Tfrmchild*>(w.articles->windows().value(0));
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(waitFor([&] { return first->windowTitle() == "今日概览"; }, 30000))
        << first->windowTitle().toStdString();
    QString text;
    first->embdwb1->page()->toPlainText([&](const QString& t) { text = t; });
    ASSERT_TRUE(waitFor([&] { return !text.isEmpty(); }));
    EXPECT_TRUE(text.contains("共 2 条，未读 1 条")) << text.toStdString();
    EXPECT_TRUE(text.contains("算法 news"));
    EXPECT_TRUE(text.contains("plain news"));
}

} // namespace
} // namespace velmora::test
