#include "sources/catalogue.h"
#include "sources/source_health.h"
#include "sources/sources_window.h"
#include "store/database.h"
#include "support/event_wait.h"
#include "support/http_server.h"
#include "support/news_fixture.h"
#include "support/sample_pages.h"

#include <QLabel>
#include <QTableWidget>
#include <gtest/gtest.h>

#include <stdexcept>

using namespace velmora;
using namespace velmora::sources;
using gather::SourceResult;

namespace {

SourceResult result(const char* day, int minutesAgo, long status, int found, const char* error = "") {
    SourceResult r;
    r.day = day;
    r.key = "admin5";
    r.address = std::string("http://a5/news/") + day + ".shtml";
    r.httpStatus = status;
    r.found = found;
    r.inserted = found;
    r.error = error;
    r.started = r.ended = SourceResult::Clock::now() - std::chrono::minutes(minutesAgo);
    return r;
}

} // namespace

TEST(SourceHealth, FromTheKeptResults) {
    const CatalogueRow row{1, "admin5", "http://a5/news/", false};
    using O = SourceHealth::Outcome;
    struct Case {
        const char* what;
        std::vector<SourceResult> results;
        O outcome;
        bool attention;
        QString lastYield;
    };
    const Case cases[] = {
        {"never run", {}, O::NeverRun, false, ""},
        {"ok", {result("2009-05-01", 60, 200, 5), result("2009-05-02", 10, 200, 3)}, O::Ok, false, "2009-05-02"},
        {"a page that lists nothing",
         {result("2009-05-01", 60, 200, 5), result("2009-05-02", 10, 200, 0)},
         O::FoundNothing,
         true,
         "2009-05-01"},
        {"failing twice",
         {result("2009-04-30", 90, 200, 4), result("2009-05-01", 60, 404, 0, "HTTP status 404"),
          result("2009-05-02", 10, 0, 0, "Timeout was reached")},
         O::Failed,
         false,
         "2009-04-30"},
        {"failing three times",
         {result("2009-04-30", 90, 500, 0, "HTTP status 500"), result("2009-05-01", 60, 404, 0, "HTTP status 404"),
          result("2009-05-02", 10, 0, 0, "Timeout was reached")},
         O::Failed,
         true,
         ""},
        {"failing then recovered",
         {result("2009-04-29", 120, 0, 0, "x"), result("2009-04-30", 90, 0, 0, "x"),
          result("2009-05-01", 60, 0, 0, "x"), result("2009-05-02", 10, 200, 2)},
         O::Ok,
         false,
         "2009-05-02"},
    };
    for (const Case& c : cases) {
        std::vector<SourceResult> results = c.results;
        SourceResult other = result("2009-05-02", 1, 0, 0, "another source's failure");
        other.key = "jz123";
        results.push_back(other);
        const SourceHealth h = HealthOf(row, results);
        EXPECT_EQ(h.outcome, c.outcome) << c.what;
        EXPECT_EQ(h.needsAttention, c.attention) << c.what;
        EXPECT_EQ(h.needsAttention, !h.hint.isEmpty()) << c.what;
        EXPECT_EQ(h.lastYieldDay, c.lastYield) << c.what;
    }
    EXPECT_TRUE(HealthOf(row, cases[4].results).hint.contains("Timeout was reached")) << "the hint says why";
}

class SourcesWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::makeCatalogueFile(dir.file("cd.cfg"));
        cd.setFileName(dir.file("cd.cfg"));
        cd.open();
        test::addSource(cd, "admin5", server.base() + "/A/", "0");
        test::addSource(cd, "oldkind", "http://old.example/list", "0");
        gather::GatherSettings settings;
        settings.limits = {2, 2, 1 << 20};
        settings.linkPrefixes["admin5"] = server.base() + "/";
        window = std::make_unique<SourcesWindow>(SourcesWindow::Setup{
            QString::fromStdString(dir.file("cd.cfg")), [this] { return results; }, [] { return QDate(2009, 5, 2); },
            [this](const QString&) { return answer; }, settings});
        window->editRow = [this](CatalogueRow& row, const QString& keepKey) {
            edited = row;
            editedKeep = keepKey;
            if (!typed)
                return false;
            const std::int64_t rowid = row.rowid; // the editor never changes which row it edits
            row = *typed;
            row.rowid = rowid;
            return true;
        };
        window->showTrial = [this](const gather::FetchedPage& page) { trials.push_back(page); };
        window->reload();
    }
    std::vector<std::tuple<QString, QString, QString>> catalogue() {
        std::vector<std::tuple<QString, QString, QString>> out;
        for (const CatalogueRow& r : ReadCatalogue(cd))
            out.emplace_back(r.key, r.url, r.utf8 ? "1" : "0");
        return out;
    }

    test::TempDir dir;
    store::Database cd;
    test::HttpServer server;
    std::vector<SourceResult> results;
    std::unique_ptr<SourcesWindow> window;
    std::optional<CatalogueRow> typed;
    CatalogueRow edited;
    QString editedKeep;
    bool answer = true;
    std::vector<gather::FetchedPage> trials;
};

TEST_F(SourcesWindowTest, AddEditRemoveAndCancelWriteTheCatalogue) {
    const auto before = catalogue();
    ASSERT_EQ(window->table->rowCount(), 2);
    EXPECT_TRUE(window->table->item(1, 1)->text().contains("未知类型")) << "an unknown kind is shown as such";

    window->addSource(); // cancelled
    EXPECT_EQ(catalogue(), before);

    typed = CatalogueRow{0, "jz123", " http://jz.example/news/ ", false};
    window->addSource();
    ASSERT_EQ(window->table->rowCount(), 3);
    EXPECT_EQ(std::get<1>(catalogue().back()), "http://jz.example/news/") << "stored trimmed";

    window->table->selectRow(2);
    typed = CatalogueRow{0, "chinaz", "https://cz.example/news/", true};
    window->editSource();
    EXPECT_EQ(catalogue().back(),
              std::make_tuple(QString("chinaz"), QString("https://cz.example/news/"), QString("1")));

    window->table->selectRow(1);
    typed = CatalogueRow{0, "oldkind", "http://old.example/other", false};
    window->editSource();
    EXPECT_EQ(editedKeep, "oldkind");
    EXPECT_EQ(std::get<1>(catalogue()[1]), "http://old.example/other") << "an unknown kind may be kept in an edit";

    window->table->selectRow(2);
    answer = false;
    window->removeSource();
    EXPECT_EQ(catalogue().size(), 3u) << "No keeps the row";
    answer = true;
    window->removeSource();
    EXPECT_EQ(catalogue().size(), 2u);
    EXPECT_EQ(std::get<0>(catalogue()[1]), "oldkind") << "the unknown kind is never dropped by other edits";
}

TEST_F(SourcesWindowTest, InvalidInputIsRefusedWithAMessageAndWritesNothing) {
    const auto before = catalogue();
    const std::pair<CatalogueRow, QString> cases[] = {
        {{0, "admin5", "   ", false}, "请填写列表地址。"},
        {{0, "admin5", "ftp://x/news/", false}, "列表地址必须是以 http:// 或 https:// 开头的网址。"},
        {{0, "admin5", "file:///etc/", false}, "列表地址必须是以 http:// 或 https:// 开头的网址。"},
        {{0, "nosuch", "http://x/news/", false}, "未知的来源类型“nosuch”。"},
    };
    for (const auto& [row, fault] : cases) {
        EXPECT_EQ(CheckRow(row), fault);
        typed = row;
        window->addSource();
        EXPECT_TRUE(window->message->text().contains(fault)) << fault.toStdString();
        EXPECT_THROW(SaveRow(cd, row), std::invalid_argument);
    }
    EXPECT_EQ(catalogue(), before);
}

TEST_F(SourcesWindowTest, TestShowsTheItemsAndStoresNothing) {
    server.route("/A/2009-05-02.shtml", {200, test::Admin5Page(test::NumberedItems(0, 3, "测试 "))});
    window->table->selectRow(0);
    window->testSource();
    ASSERT_EQ(trials.size(), 1u);
    EXPECT_EQ(trials[0].result.address, server.base() + "/A/2009-05-02.shtml") << "the calendar's day";
    ASSERT_EQ(trials[0].items.size(), 3u);
    EXPECT_EQ(trials[0].items[0].link, server.base() + "/n/0.shtml");
    EXPECT_EQ(trials[0].result.error, "");

    server.route("/A/2009-05-02.shtml", {404, ""});
    window->testSource();
    ASSERT_EQ(trials.size(), 2u);
    EXPECT_EQ(trials[1].result.error, "服务器返回 404");
    EXPECT_TRUE(trials[1].items.empty());
}

TEST_F(SourcesWindowTest, HealthIsShownWithAWarningAndCounted) {
    SourceResult quiet = result("2009-05-02", 1, 200, 0);
    quiet.address = server.base() + "/A/2009-05-02.shtml";
    results = {quiet};
    window->reload();
    EXPECT_FALSE(window->table->item(0, 0)->icon().isNull()) << "a warning picture";
    EXPECT_TRUE(window->table->item(0, 0)->toolTip().contains("没有找到任何新闻"));
    EXPECT_EQ(window->table->item(0, 5)->text(), "没有找到新闻");
    EXPECT_TRUE(window->table->item(1, 0)->icon().isNull());
    EXPECT_EQ(SourcesNeedingAttention(window->rows(), results), 1);
}
