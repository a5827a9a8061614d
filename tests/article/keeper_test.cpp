/*
 * Tests the copy keeper, which reads the pages of filed news items and stores readable copies, and
 * also the offline bar and the local page built from a copy. KeeperTest inserts rows into the
 * fixture's database, queues each for a copy and runs a CopyKeeper with real page readers against
 * a local HTTP server until it reports idle. Each run stands for one start of the program, so
 * attempt counts carry from run to run through the database. KeeperWritingTest swaps in
 * CannedReader, which answers from a map, to test how results are written and how a refused write
 * stays queued. KeptPageHtml is tested as a plain function.
 */
#include "article/article_area.h"
#include "article/copy_keeper.h"
#include "article/frmchild.h"
#include "article/kept_page.h"
#include "store/kept_copies.h"
#include "store/query.h"
#include "support/event_wait.h"
#include "support/http_server.h"
#include "support/news_fixture.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>
#include <iconv.h>

#include <map>
#include <memory>
#include <optional>

using namespace velmora;
using namespace velmora::article;
using velmora::test::HttpServer;
using velmora::test::waitFor;

namespace {

// Converts UTF-8 to GBK so the server sends bytes in the page's declared charset; a buffer twice
// the input is ample because GBK uses no more bytes per character than UTF-8.
std::string toGbk(const std::string& utf8) {
    iconv_t cd = iconv_open("GBK", "UTF-8");
    std::string out(utf8.size() * 2, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* to = out.data();
    size_t outLeft = out.size();
    iconv(cd, &in, &inLeft, &to, &outLeft);
    iconv_close(cd);
    // outLeft is the part iconv did not fill, so this keeps just the converted bytes.
    out.resize(out.size() - outLeft);
    return out;
}

// An article page as news sites write them: navigation, the article, a footer.
std::string articlePage(const std::string& charset, const std::string& title, const std::string& body,
                        const std::string& extraHead = {}) {
    // Four paragraphs, each the body plus a fixed sentence, so the article holds most of the text
    // and the navigation and footer form the frame around it.
    std::string paragraphs;
    for (int i = 0; i < 4; ++i)
        paragraphs += "<p>" + body + "这一段说明网站运营中常见的问题和处理办法，供站长参考。</p>\n";
    // The title appears in the head with a site suffix and again in the h1; the footer text is
    // what must be left out of copies, and the picture what must be kept only as a link.
    return "<!DOCTYPE html><html><head><meta charset=\"" + charset + "\"><title>" + title + " - 站长之家</title>" +
           extraHead + "</head><body><div id=\"nav\"><a href=\"/\">首页</a> <a href=\"/a\">资讯</a></div>" +
           "<article><h1>" + title + "</h1><p class=\"byline\">作者：王编辑</p>" + paragraphs +
           "<p><img src=\"/pic/chart.png\" alt=\"流量图\"></p></article><div "
           "id=\"footer\">版权所有</div></body></html>";
}

// The charset in the header must match the body's bytes, as with the GBK page.
HttpServer::Response page(const std::string& body, const std::string& charset = "utf-8") {
    return {200, body, "Content-Type: text/html; charset=" + charset + "\r\n"};
}

} // namespace

class KeeperTest : public ::testing::Test, protected test::OpenNewsFile {
protected:
    // The copy tables are prepared before any row is queued.
    void SetUp() override {
        store::EnsureKeptCopies(db);
        server.route("/utf8", page(articlePage("utf-8", "网站收录指南", "百度蜘蛛抓取频率与服务器响应速度有关。")));
        server.route("/gbk",
                     page(toGbk(articlePage("gbk", "GBK 编码的文章", "国标编码页面里的独有词语砥砺前行。")), "gbk"));
        // A redirect to /utf8, so the copy's address must end with the target path.
        server.route("/moved", {302, "", "Location: /utf8\r\n"});
        server.route("/missing", {404, "<html><body>Not here</body></html>", "Content-Type: text/html\r\n"});
        // A script that never ends, to show the text is still saved.
        server.route("/spin", page(articlePage("utf-8", "脚本不停的页面", "脚本永不结束也能保存正文。",
                                               "<script>for(;;){}</script>")));
        // 5500 numbered sentences make a page past the kept-copy limit, which is then kept cut.
        std::string huge;
        for (int i = 0; i < 5500; ++i)
            huge += "很长的文章内容，超过两兆字节的上限。第" + std::to_string(i) + "段。";
        server.route("/big", page(articlePage("utf-8", "超长文章", huge)));
        // The trailing true makes the server take the request and never answer.
        server.route("/hang", {200, "", "", true});
    }

    // Inserts a row whose link is the server base plus the path, queues it for a copy and returns
    // the row id used to read the copy back.
    long long filed(const std::string& path) {
        const long long id =
            test::insertRow(db, {.title = path, .link = server.base() + path, .flag = 3, .imageindex = 1});
        store::QueueCopy(db, id);
        return id;
    }

    // One start of the program: a keeper on the file, run until its line is empty.
    void runKeeper(int timeoutMs = 240000) {
        // The factory builds a real reader from the settings, keeps a weak pointer to it and
        // records each read's peak memory; readersMade counts how often the keeper asks for one.
        CopyKeeper keeper(db.fileName(), [this] {
            auto* reader = LoadPageReaders()(settings, nullptr);
            lastReader = reader;
            ++readersMade;
            QObject::connect(reader, &PageReader::finished,
                             [this](const ReadPage& page) { peakMemoryKiB.push_back(page.peakMemoryKiB); });
            return std::unique_ptr<PageReader>(reader);
        });
        bool idle = false;
        QObject::connect(&keeper, &CopyKeeper::idle, [&] { idle = true; });
        QObject::connect(&keeper, &CopyKeeper::failed,
                         [&](long long id, const QString& why) { failures[id] = why.toStdString(); });
        keeper.resume();
        ASSERT_TRUE(waitFor([&] { return idle; }, timeoutMs));
        // After idle the last reader must already be destroyed, its QPointer null, unless none was
        // made.
        EXPECT_TRUE(lastReader.isNull() || readersMade == 0) << "the reader and its page process go with the work";
    }

    HttpServer server;
    // Generous: the reader runs at low priority on a machine that may be busy.
    ReaderSettings settings{.pageTimeoutMs = 120000};
    QPointer<PageReader> lastReader;
    int readersMade = 0;
    std::map<long long, std::string> failures;
    /// The page process's peak memory after each read.
    std::vector<qint64> peakMemoryKiB;
};

TEST_F(KeeperTest, FilingKeepsAReadableCopyOfEachKindOfPage) {
    struct Case {
        const char* path;
        const char* title;      // in the copy's title; nullptr: no copy
        const char* text;       // in the copy's text
        const char* addressEnd; // the address after redirects
    };
    const Case cases[] = {
        {"/utf8", "网站收录指南", "百度蜘蛛抓取频率", "/utf8"},
        {"/gbk", "GBK 编码的文章", "砥砺前行", "/gbk"},
        {"/moved", "网站收录指南", "百度蜘蛛抓取频率", "/utf8"},
        {"/spin", "脚本不停的页面", "脚本永不结束也能保存正文", "/spin"},
        {"/big", "超长文章", "很长的文章内容", "/big"},
        {"/missing", nullptr, nullptr, nullptr},
    };
    std::vector<long long> ids;
    for (const Case& c : cases)
        ids.push_back(filed(c.path));
    runKeeper();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const auto copy = store::ReadCopy(db, ids[i]);
        // A case without a title expects no copy, one attempt counted and a failure reason
        // reported.
        if (!c.title) {
            EXPECT_FALSE(copy) << c.path;
            EXPECT_EQ(store::CopyAttempts(db, ids[i])->first, 1) << c.path;
            EXPECT_FALSE(failures[ids[i]].empty()) << c.path;
            continue;
        }
        ASSERT_TRUE(copy) << c.path << ": " << failures[ids[i]];
        EXPECT_NE(copy->title.find(c.title), std::string::npos) << c.path << ": " << copy->title;
        EXPECT_NE(copy->text.find(c.text), std::string::npos) << c.path;
        // A page past the limit is kept as its whole body, cut; the others as their article.
        if (std::string(c.path) != "/big") {
            EXPECT_EQ(copy->text.find("版权所有"), std::string::npos) << c.path << ": the page's frame is left out";
        }
        EXPECT_TRUE(copy->address.ends_with(c.addressEnd)) << c.path << ": " << copy->address;
        // The stored text and html together stay within kKeptCopyLimit, the big page included.
        EXPECT_LE(copy->text.size() + copy->html.size(), store::kKeptCopyLimit) << c.path;
        // A kept page leaves the queue, so it has no attempts entry.
        EXPECT_EQ(store::CopyAttempts(db, ids[i]), std::nullopt) << c.path << " leaves the line";
    }
    // ids[0] is the /utf8 page, whose html is checked for pictures and scripts.
    const auto utf8 = store::ReadCopy(db, ids[0]);
    EXPECT_EQ(utf8->html.find("<img"), std::string::npos) << "pictures are kept as links";
    EXPECT_NE(utf8->html.find(server.base() + "/pic/chart.png"), std::string::npos) << utf8->html;
    EXPECT_EQ(server.requestCount("/pic/chart.png"), 0) << "no picture is downloaded";
    EXPECT_EQ(utf8->html.find("<script"), std::string::npos);
    // One peak-memory entry per page read, the 404 included.
    ASSERT_EQ(peakMemoryKiB.size(), std::size(cases));
    for (qint64 kib : peakMemoryKiB)
        EXPECT_GT(kib, 0) << "the page process is known, so it can be measured, lowered and ended";
}

// A server that takes the request and never answers holds the line up for the
// reader's time limit only; the page after it is kept.
TEST_F(KeeperTest, AServerThatNeverAnswersFailsAfterTheTimeLimit) {
    // A 3 s limit instead of the fixture's two minutes keeps the hang short.
    settings.pageTimeoutMs = 3000;
    const long long hung = filed("/hang");
    const long long next = filed("/utf8");
    runKeeper();
    EXPECT_FALSE(store::ReadCopy(db, hung));
    // The timed-out read counts as one attempt, like any other failure.
    EXPECT_EQ(store::CopyAttempts(db, hung)->first, 1);
    EXPECT_TRUE(store::ReadCopy(db, next)) << failures[next];
}

TEST_F(KeeperTest, AFailedPageIsTriedAtEachStartAndGivenUpAfterThree) {
    const long long id = filed("/missing");
    // Four starts: the 404 is requested and counted at the first three; the fourth finds it given
    // up and requests nothing.
    for (int start = 1; start <= 4; ++start) {
        runKeeper();
        ASSERT_FALSE(store::ReadCopy(db, id)) << store::ReadCopy(db, id)->text;
        ASSERT_TRUE(store::CopyAttempts(db, id)) << "start " << start;
        EXPECT_EQ(server.requestCount("/missing"), std::min(start, 3)) << "start " << start;
        EXPECT_EQ(store::CopyAttempts(db, id)->first, std::min(start, 3)) << "start " << start;
    }
    EXPECT_NE(store::CopyAttempts(db, id)->second.find("404"), std::string::npos);
    // Only the three starts that had work made a reader.
    EXPECT_EQ(readersMade, 3) << "a start with nothing to do loads no reader";

    // Filed again by hand: three more attempts, the page back in place.
    server.route("/missing", page(articlePage("utf-8", "回来的页面", "页面恢复以后可以保存。")));
    store::QueueCopy(db, id);
    runKeeper();
    EXPECT_TRUE(store::ReadCopy(db, id));
}

// The article window offers the copy when the page itself fails: a server gone, a
// page gone (404); a page that opens shows no bar.
TEST_F(KeeperTest, TheOfflineBarShowsTheCopyWhenThePageFails) {
    // A server started and destroyed at once leaves an address whose connections fail.
    std::string gone;
    {
        HttpServer stopped;
        gone = stopped.base() + "/article";
    }
    ArticleArea area;
    area.resize(800, 600);
    area.show();
    // The copy's stored time supplies the date shown in the bar text, without the time of day.
    const KeptPage copy{"保存的标题", "王编辑", "", "2026-12-13 09:30:00", "离线也能读到的正文。", ""};
    // The finder answers only for the three test addresses, copying the asked address into the
    // copy, and gives nothing otherwise.
    area.setCopyFinder([&](const QString& address) -> std::optional<KeptPage> {
        if (address.endsWith("/article") || address.endsWith("/missing") || address.endsWith("/utf8")) {
            KeptPage found = copy;
            found.address = address;
            return found;
        }
        return std::nullopt;
    });
    struct Case {
        std::string address;
        bool bar;
    };
    // The dead server and the 404 both show the bar and the copy's title; /utf8 opens normally, so
    // no bar.
    const Case cases[] = {{gone, true}, {server.base() + "/missing", true}, {server.base() + "/utf8", false}};
    Tfrmchild* w = nullptr;
    for (const auto& [address, bar] : cases) {
        w = qobject_cast<Tfrmchild*>(area.OpenArticleWindow(QString::fromStdString(address)));
        ASSERT_NE(w, nullptr);
        if (bar) {
            EXPECT_TRUE(waitFor([&] { return w->copyBar->isVisible(); }, 20000)) << address;
            EXPECT_EQ(w->copyBarText->text(), "原网页无法打开，显示 2026-12-13 保存的副本");
            EXPECT_TRUE(waitFor([&] { return w->windowTitle() == "保存的标题"; }, 15000))
                << address << " gave " << w->windowTitle().toStdString();
        } else {
            EXPECT_TRUE(waitFor([&] { return w->windowTitle().contains("网站收录指南"); }, 15000));
            EXPECT_FALSE(w->copyBar->isVisible()) << address;
        }
    }
    // A link of the page shown that fails is that link's failure: the page's own copy
    // does not stand in for it.
    const QString elsewhere = QString::fromStdString(server.base() + "/no-such-page");
    // Navigates the shown window to an unrouted path on the same server.
    w->embdwb1->page()->runJavaScript("location.href = '" + elsewhere + "'");
    ASSERT_TRUE(waitFor([&] { return w->embdwb1->url().toString() == elsewhere; }, 15000));
    // A fixed wait gives a bar shown in error time to appear before it is checked.
    waitFor([] { return false; }, 1500);
    EXPECT_FALSE(w->copyBar->isVisible());
    // Opening a copy directly shows the bar with the shorter wording that has no failure in it.
    auto* opened = qobject_cast<Tfrmchild*>(area.OpenKeptCopy(copy));
    EXPECT_TRUE(waitFor([&] { return opened->windowTitle() == "保存的标题"; }, 15000));
    EXPECT_EQ(opened->copyBarText->text(), "显示 2026-12-13 保存的副本");
}

// A reader that answers each address with the page set for it, or a 404.
class CannedReader : public PageReader {
public:
    // Holds its own map, so filing more pages in the fixture after the reader is made does not
    // change its answers.
    explicit CannedReader(std::map<QString, ReadPage> pages) : m_pages(std::move(pages)) {}
    void read(const QUrl& address) override {
        const auto it = m_pages.find(address.toString());
        // An unknown address gets a page carrying only an error message and the address, as a 404
        // would.
        ReadPage page = it == m_pages.end() ? ReadPage{QStringLiteral("网页返回 HTTP 404"), address} : it->second;
        // finished is emitted on a later event-loop turn with the page captured by value, so it
        // never fires inside read.
        QTimer::singleShot(0, this, [this, page] { emit finished(page); });
    }
    // There is nothing to free.
    void release() override {}

private:
    std::map<QString, ReadPage> m_pages;
};

// What a read gave is written by the keeper's own thread: the stored copy is what
// storing it directly gives, and a write that fails leaves the item in line, with no
// attempt counted, for the next start.
class KeeperWritingTest : public ::testing::Test, protected test::OpenNewsFile {
protected:
    void SetUp() override { store::EnsureKeptCopies(db); }

    // Only pages with a title or an error go in the map, so filing without one leaves the address
    // to CannedReader's 404.
    long long filed(const QString& address, const ReadPage& page = {}) {
        const long long id = test::insertRow(db, {.title = "t", .link = address.toStdString(), .imageindex = 1});
        store::QueueCopy(db, id);
        if (!page.title.isEmpty() || !page.error.isEmpty())
            pages[address] = page;
        return id;
    }
    void runKeeper() {
        // Each reader the keeper asks for gets a copy of the map as it stands at that moment.
        CopyKeeper keeper(db.fileName(), [this] { return std::make_unique<CannedReader>(pages); });
        bool idle = false;
        QObject::connect(&keeper, &CopyKeeper::idle, [&] { idle = true; });
        QObject::connect(&keeper, &CopyKeeper::kept, [&](long long id) { kept.push_back(id); });
        QObject::connect(&keeper, &CopyKeeper::failed,
                         [&](long long id, const QString& why) { failures[id] = why.toStdString(); });
        keeper.resume();
        ASSERT_TRUE(waitFor([&] { return idle; }, 60000));
    }

    std::map<QString, ReadPage> pages;
    std::vector<long long> kept;
    std::map<long long, std::string> failures;
};

TEST_F(KeeperWritingTest, ACopyIsStoredAsReadAndAFailedWriteWaitsForTheNextStart) {
    const QString big = QString(1200000, QChar(0x6587)); // 3.6 MB of UTF-8: past the limit
    const ReadPage bigPage{{}, QUrl("http://x/big"), "大页面", "作者", big, "<p>" + big + "</p>"};
    const ReadPage plain{{}, QUrl("http://x/moved-to"), "普通页面", "", "第一段\n第二段", "<p>第一段</p><p>第二段</p>"};
    const long long bigId = filed("http://x/big", bigPage);
    const long long plainId = filed("http://x/plain", plain);
    const long long refusedId = filed("http://x/refused", {{}, QUrl("http://x/refused"), "写不进去", "", "正文", ""});
    const long long missingId = filed("http://x/missing");
    // The trigger aborts any insert with the refused page's title, making just that write fail.
    db.exec("create trigger refuse before insert on kept_copy when new.title='写不进去' "
            "begin select raise(abort, 'refused by the test'); end");
    runKeeper();

    struct Case {
        long long id;
        const ReadPage* page; // nullptr: no copy
    };
    const Case cases[] = {{bigId, &bigPage}, {plainId, &plain}, {refusedId, nullptr}, {missingId, nullptr}};
    for (const auto& [id, page] : cases) {
        const auto copy = store::ReadCopy(db, id);
        ASSERT_EQ(copy.has_value(), page != nullptr) << id;
        if (!page)
            continue;
        store::KeptCopy expected{id,
                                 copy->keptAt,
                                 page->address.toString().toStdString(),
                                 page->title.toStdString(),
                                 page->byline.toStdString(),
                                 page->text.toStdString(),
                                 page->html.toStdString()};
        // The expectation is the read page fitted by FitCopy; keptAt comes from the stored copy
        // since its time cannot be known beforehand.
        store::FitCopy(expected);
        EXPECT_EQ(copy->address, expected.address) << id;
        EXPECT_EQ(copy->title, expected.title) << id;
        EXPECT_EQ(copy->byline, expected.byline) << id;
        EXPECT_EQ(copy->text, expected.text) << id;
        EXPECT_EQ(copy->html, expected.html) << id;
        EXPECT_FALSE(store::CopyAttempts(db, id)) << id << " leaves the line";
    }
    // kept fires only for the two written pages, in the order they were filed.
    EXPECT_EQ(kept, (std::vector<long long>{bigId, plainId}));
    EXPECT_NE(failures[refusedId].find("全文没有保存"), std::string::npos) << failures[refusedId];
    EXPECT_NE(failures[refusedId].find("refused by the test"), std::string::npos) << failures[refusedId];
    // The refused item stays queued with zero attempts and an empty reason.
    EXPECT_EQ(store::CopyAttempts(db, refusedId), std::make_pair(0, std::string()))
        << "a page read but not written counts no attempt";
    EXPECT_EQ(store::CopyAttempts(db, missingId)->first, 1);
    EXPECT_EQ(failures[missingId], "网页返回 HTTP 404");

    // The next start, with the disk writable again, keeps what was read but not written.
    db.exec("drop trigger refuse");
    runKeeper();
    ASSERT_TRUE(store::ReadCopy(db, refusedId));
    EXPECT_EQ(store::ReadCopy(db, refusedId)->text, "正文");
}

TEST(KeptPageTest, TheLocalPageIsReadableEscapedAndWithinItsLimit) {
    struct Case {
        KeptPage page;
        std::vector<QString> holds;
        std::vector<QString> lacks;
    };
    // 200,000 and then 700,000 characters of three UTF-8 bytes each, about 2.7 MB in all, so the
    // page must be cut to stay within kLocalPageLimit.
    const QString longText = QString(200000, QChar(0x6587)) + QStringLiteral("\n") + QString(700000, QChar(0x5B57));
    // The first case uses the given html, escapes the title and the address, and leaves out the
    // text when html is present; the second builds one paragraph per text line when html is empty.
    const Case cases[] = {
        {{"标题 <b>", "作者", "http://x/a?b=1&c=2", "2026-12-13 09:30:00", "正文", "<p>段落</p>"},
         {"<p>段落</p>", "标题 &lt;b&gt;", "max-width:40em", "保存于 2026-12-13 09:30", "http://x/a?b=1&amp;c=2",
          "target=\"_blank\"", "WenQuanYi"},
         {"<p>正文</p>"}},
        {{"t", "", "http://x/", "2026-12-13 09:30:00", "第一段\n第二段", ""}, {"<p>第一段</p>", "<p>第二段</p>"}, {}},
        {{"t", "", "http://x/", "2026-12-13 09:30:00", longText, "<p>" + longText + "</p>"}, {"<p>"}, {}},
    };
    for (const Case& c : cases) {
        const QString html = KeptPageHtml(c.page);
        // The limit is measured in UTF-8 bytes, not in QString characters.
        EXPECT_LE(html.toUtf8().size(), kLocalPageLimit);
        for (const QString& h : c.holds)
            EXPECT_TRUE(html.contains(h)) << h.toStdString();
        for (const QString& l : c.lacks)
            EXPECT_FALSE(html.contains(l)) << l.toStdString();
    }
}
