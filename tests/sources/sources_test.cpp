/*
 * Drives SourcesWindow as a user would, against a catalogue file in a temporary directory and a
 * local HTTP server, and checks what each action writes to the catalogue and the news file. The
 * fixture swaps the window's editor, trial display, file chooser, import report and yes/no prompts
 * for hooks, so answers are set in advance and what the window hands out is captured. Health comes
 * from a results callback; the window reads it on a worker, so tests wait until readingHealth()
 * turns false before looking at health columns. Trials fetch a day's page and are expected to
 * store nothing.
 */
#include "sources/catalogue.h"
#include "sources/rule_editor.h"
#include "sources/source_health.h"
#include "sources/sources_window.h"
#include "store/database.h"
#include "store/query.h"
#include "store/rule_table.h"
#include "support/event_wait.h"
#include "support/fake_prompts.h"
#include "support/http_server.h"
#include "support/news_fixture.h"
#include "support/sample_pages.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <thread>

using namespace velmora;
using namespace velmora::sources;
using gather::SourceResult;

namespace {

// An admin5 result whose address is the day's page under a fixed base; tests that need it to match
// the fixture's row replace the address with the server's. minutesAgo counts back from now, not
// from a fixed instant.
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

class SourcesWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Two rows result: admin5 on the local server as row 0 and a kind the window does not know
        // as row 1.
        test::makeCatalogueFile(dir.file("cd.cfg"));
        test::makeNewsFile(dir.file("nd.cfg"));
        cd.setFileName(dir.file("cd.cfg"));
        cd.open();
        test::addSource(cd, "admin5", server.base() + "/A/", "0");
        test::addSource(cd, "oldkind", "http://old.example/list", "0");
        gather::GatherSettings settings;
        settings.limits = {2, 2, 1 << 20};
        // Trial tests expect stored links built under this base, such as the server base followed
        // by the item's path.
        settings.linkPrefixes["admin5"] = server.base() + "/";
        // The results hook copies the fixture's vector on each call, so a test can set results and
        // then reload(); the day hook fixes the calendar's day, which is the page the trial tests
        // route.
        window = std::make_unique<SourcesWindow>(SourcesWindow::Setup{QString::fromStdString(dir.file("cd.cfg")),
                                                                      [this] { return results; },
                                                                      [] { return QDate(2009, 5, 2); },
                                                                      &prompts,
                                                                      settings,
                                                                      {},
                                                                      QString::fromStdString(dir.file("nd.cfg"))});
        // Records what the window hands the editor; with typed empty it answers as a cancel,
        // otherwise it writes typed over the row but keeps the row's rowid.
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
        // Trials are captured instead of shown, so a test can inspect what a run would have
        // stored.
        window->showTrial = [this](const SourcesWindow::Trial& trial) { trials.push_back(trial); };
        window->reload();
    }
    // Reads the rows back through cd, so tests see what reached the file rather than what the
    // table shows; utf8 becomes "1" or "0" for easy comparison.
    std::vector<std::tuple<QString, QString, QString>> catalogue() {
        std::vector<std::tuple<QString, QString, QString>> out;
        for (const CatalogueRow& r : ReadCatalogue(cd))
            out.emplace_back(r.key, r.url, r.utf8 ? "1" : "0");
        return out;
    }

    // Declared first so it is destroyed last, after the window and the database that use its
    // files.
    test::TempDir dir;
    store::Database cd;
    test::HttpServer server;
    std::vector<SourceResult> results;
    std::unique_ptr<SourcesWindow> window;
    // What the fake editor saves; empty means the edit is cancelled.
    std::optional<CatalogueRow> typed;
    CatalogueRow edited;
    QString editedKeep;
    test::FakePrompts prompts;
    std::vector<SourcesWindow::Trial> trials;
};

TEST_F(SourcesWindowTest, AddEditRemoveAndCancelWriteTheCatalogue) {
    const auto before = catalogue();
    ASSERT_EQ(window->table->rowCount(), 2);
    // Row 1 is the kind the window does not know.
    EXPECT_TRUE(window->table->item(1, 1)->text().contains("未知类型")) << "an unknown kind is shown as such";

    // typed is still empty, so the fake editor cancels.
    window->addSource(); // cancelled
    EXPECT_EQ(catalogue(), before);

    // Leading and trailing spaces in the address are expected to be dropped before storing.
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
    // Editing a row of an unknown kind hands that kind in keepKey, so the edit may keep it.
    typed = CatalogueRow{0, "oldkind", "http://old.example/other", false};
    window->editSource();
    EXPECT_EQ(editedKeep, "oldkind");
    EXPECT_EQ(std::get<1>(catalogue()[1]), "http://old.example/other") << "an unknown kind may be kept in an edit";

    window->table->selectRow(2);
    // The prompt answers No first, then Yes, for the same selected row.
    prompts.answer = false;
    window->removeSource();
    EXPECT_EQ(catalogue().size(), 3u) << "No keeps the row";
    prompts.answer = true;
    window->removeSource();
    EXPECT_EQ(catalogue().size(), 2u);
    EXPECT_EQ(std::get<0>(catalogue()[1]), "oldkind") << "the unknown kind is never dropped by other edits";
}

// By keyboard alone: Enter on a row edits it (not the dialog's default "添加..."),
// and Tab leaves the table for the buttons.
TEST_F(SourcesWindowTest, EnterEditsTheRowAndTabLeavesTheTable) {
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->table->setFocus();
    window->table->selectRow(1);
    const size_t rows = catalogue().size();
    // Sent to the table with row 1 selected; the fake editor must receive row 1, and the row count
    // must not grow.
    QTest::keyClick(window->table, Qt::Key_Return);
    EXPECT_EQ(edited.url, "http://old.example/list") << "the selected row was edited";
    EXPECT_EQ(catalogue().size(), rows) << "no source was added";

    QTest::keyClick(window->table, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), window->table);
    EXPECT_TRUE(qobject_cast<QPushButton*>(QApplication::focusWidget())) << "a button has the focus";
}

TEST_F(SourcesWindowTest, InvalidInputIsRefusedWithAMessageAndWritesNothing) {
    const auto before = catalogue();
    const std::pair<CatalogueRow, QString> cases[] = {
        {{0, "admin5", "   ", false}, "请填写列表地址。"},
        {{0, "admin5", "ftp://x/news/", false}, "列表地址必须是以 http:// 或 https:// 开头的网址。"},
        {{0, "admin5", "file:///etc/", false}, "列表地址必须是以 http:// 或 https:// 开头的网址。"},
        {{0, "admin5", "http://x/news/?c=<\">", false},
         "列表地址含有网址中不能直接出现的字符（如空格、<、>、\"），请写成 %xx 的形式。"},
        {{0, "nosuch", "http://x/news/", false}, "未知的来源类型“nosuch”。"},
        {{0, "admin5", " http://old.example/list ", false}, "这个列表地址已在目录中。"},
    };
    for (const auto& [row, fault] : cases) {
        // CheckRow gives the same message the window shows, and SaveRow is expected to throw for
        // the same row, so neither path writes it.
        EXPECT_EQ(CheckRow(row, {}, {}, ReadCatalogue(cd)), fault);
        typed = row;
        window->addSource();
        EXPECT_TRUE(window->message->text().contains(fault)) << fault.toStdString();
        EXPECT_THROW(SaveRow(cd, row), std::invalid_argument);
    }
    EXPECT_EQ(catalogue(), before);

    // An edit may not take another row's address, but may keep its own even where
    // an older file already holds it twice.
    window->table->selectRow(1);
    // Row 1 would take row 0's address, which must be refused.
    typed = CatalogueRow{0, "admin5", QString::fromStdString(server.base() + "/A/"), false};
    window->editSource();
    EXPECT_TRUE(window->message->text().contains("这个列表地址已在目录中。"));
    EXPECT_EQ(catalogue(), before);
    // A second row with row 1's address, so the file now holds that address twice.
    test::addSource(cd, "oldkind", "http://old.example/list", "0");
    window->reload();
    window->table->selectRow(1);
    // Keeping its own address is accepted even though another row shares it.
    typed = CatalogueRow{0, "oldkind", "http://old.example/list", true};
    window->editSource();
    EXPECT_EQ(window->message->text(), "已保存。");
}

TEST_F(SourcesWindowTest, TestShowsWhatARunWouldStoreAndStoresNothing) {
    std::string page = test::Admin5Page(test::NumberedItems(0, 3, "测试 "));
    server.route("/A/2009-05-02.shtml", {200, page});
    {
        // Opened in its own scope so this handle is gone before the trial reads the news file.
        store::Database nd(dir.file("nd.cfg"), "nd");
        nd.open();
        // Item 1's link already stored, so the trial's duplicate check should flag item 1 but not
        // items 0 and 2.
        test::insertRow(nd, {.link = server.base() + "/n/1.shtml"});
    }
    window->table->selectRow(0);
    window->testSource();
    ASSERT_EQ(trials.size(), 1u);
    const SourcesWindow::Trial& trial = trials[0];
    EXPECT_EQ(trial.page.result.address, server.base() + "/A/2009-05-02.shtml") << "the calendar's day";
    ASSERT_EQ(trial.page.items.size(), 3u);
    EXPECT_EQ(trial.page.result.error, "");
    EXPECT_EQ(trial.storeError, "");
    ASSERT_EQ(trial.items.size(), 3u);
    EXPECT_EQ(trial.items[0].link, server.base() + "/n/0.shtml");
    EXPECT_TRUE(trial.items[0].stored());
    EXPECT_EQ(trial.items[1].verdict, gather::StoreVerdict::AlreadyStored) << "the run's duplicate check";
    {
        store::Database nd(dir.file("nd.cfg"), "nd");
        nd.open();
        // Only the row inserted above should be there: the trial's three items add none.
        store::Query q(&nd);
        q.add("select count(*) as n from news");
        q.open();
        EXPECT_EQ(q.fieldAsText("n"), "1") << "a test stores nothing";
    }

    // The same day's page now answers 404; the trial must report the error and list no items.
    server.route("/A/2009-05-02.shtml", {404, ""});
    window->testSource();
    ASSERT_EQ(trials.size(), 2u);
    EXPECT_EQ(trials[1].page.result.error, "服务器返回 404");
    EXPECT_TRUE(trials[1].page.items.empty());
}

TEST_F(SourcesWindowTest, TheTrialDialogGreysWhatARunLeavesOutAndSaysWhy) {
    server.route("/A/2009-05-02.shtml", {200, test::Admin5Page(test::NumberedItems(0, 2, "测试 "))});
    {
        store::Database nd(dir.file("nd.cfg"), "nd");
        nd.open();
        test::insertRow(nd, {.link = server.base() + "/n/0.shtml"});
    }
    QString summary;
    std::vector<std::pair<QString, bool>> verdicts;
    // The real dialog is opened; singleShot(0) runs once its modal loop spins, reads its summary
    // and table, then rejects it so showTrialDialog returns.
    window->showTrial = [&](const SourcesWindow::Trial& trial) {
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            summary = dialog->findChild<QLabel*>("summary")->text();
            auto* items = dialog->findChild<QTableWidget*>("items");
            for (int r = 0; r < items->rowCount(); ++r)
                verdicts.emplace_back(items->item(r, 3)->text(),
                                      items->item(r, 0)->foreground().color() ==
                                          dialog->palette().color(QPalette::Disabled, QPalette::Text));
            dialog->reject();
        });
        window->showTrialDialog(trial);
    };
    window->table->selectRow(0);
    window->testSource();
    // Item 0 is already stored, so one is saved and one is not.
    EXPECT_TRUE(summary.contains("会保存 1 条，不保存 1 条")) << summary.toStdString();
    ASSERT_EQ(verdicts.size(), 2u);
    EXPECT_EQ(verdicts[0], std::make_pair(QString("不保存：已经保存过（链接相同）"), true));
    EXPECT_EQ(verdicts[1], std::make_pair(QString("保存"), false));
}

TEST_F(SourcesWindowTest, HealthIsShownWithAWarningAndCounted) {
    // Yielded two days ago on a day's page under row 0's address.
    SourceResult yielded = result("2009-05-01", 60 * 24 * 2, 200, 5);
    yielded.address = server.base() + "/A/2009-05-01.shtml";
    SourceResult quiet = result("2009-05-02", 1, 200, 0);
    quiet.address = server.base() + "/A/2009-05-02.shtml";
    // A page that yielded on a day and lists nothing when that day is read again.
    SourceResult again = result("2009-05-01", 0, 200, 0);
    again.address = yielded.address;
    // Row 0 yielded on a day and then read that same day again with nothing found, which is
    // expected to need attention.
    results = {yielded, quiet, again};
    window->reload();
    // Health is filled in by a worker, so the table is looked at only after the reading ends.
    ASSERT_TRUE(test::waitFor([&] { return !window->readingHealth(); }));
    EXPECT_FALSE(window->table->item(0, 0)->icon().isNull()) << "a warning picture";
    EXPECT_TRUE(window->table->item(0, 0)->toolTip().contains("没有找到任何新闻"));
    EXPECT_EQ(window->table->item(0, 5)->text(), "没有找到新闻");
    // Row 1 has no results, so it shows no warning.
    EXPECT_TRUE(window->table->item(1, 0)->icon().isNull());
    EXPECT_EQ(SourcesNeedingAttention(window->rows(), results), 1);
}

TEST_F(SourcesWindowTest, ARuleNameIsAKindOfItsOwn) {
    // A rule named forum whose address pattern takes the day as year, month and day digits.
    store::SaveRule(cd, {"forum", "{yyyy}{mm}{dd}.html", "//ul[@class='t']/li", "a", "a/@href", "", "", "utf-8"});
    test::addSource(cd, "forum", server.base() + "/F/", "0");
    // The route is the rule's pattern filled with the calendar's day under the row's address.
    server.route("/F/20090502.html",
                 {200, "<ul class=t><li><a href=/t/1>第一帖</a></li><li><a href=/t/2>第二帖</a></li></ul>",
                  "Content-Type: text/html; charset=utf-8\r\n"});
    window->reload();
    ASSERT_EQ(window->table->rowCount(), 3);
    EXPECT_EQ(window->table->item(2, 1)->text(), "forum") << "a rule's row is not of an unknown kind";

    // With the rule names passed, a rule's name counts as a known kind.
    EXPECT_EQ(CheckRow({0, "forum", "http://x/", false}, {}, window->ruleNames()), "");
    typed = CatalogueRow{0, "forum", "http://other.example/bbs/", false};
    window->addSource();
    EXPECT_EQ(std::get<0>(catalogue().back()), "forum") << window->message->text().toStdString();

    window->table->selectRow(2);
    // The trial reads the page with the forum rule, so its two list entries become two items with
    // server-relative links made absolute.
    window->testSource();
    ASSERT_EQ(trials.size(), 1u);
    EXPECT_EQ(trials[0].page.result.error, "");
    EXPECT_EQ(trials[0].storeError, "");
    ASSERT_EQ(trials[0].page.items.size(), 2u) << "the trial reads the page with the rule";
    ASSERT_EQ(trials[0].items.size(), 2u);
    EXPECT_EQ(trials[0].items[1].link, server.base() + "/t/2");
}

TEST_F(SourcesWindowTest, TheRuleEditorOpensOnTheSourcesRuleAndItsNameComesBack) {
    store::SaveRule(cd, {"forum", "", "//li", "a", "a/@href", "", "", "auto"});
    test::addSource(cd, "forum", "http://bbs.example/list", "0");
    window->reload();
    QString shownName, shownSample;
    // Replaces the editor's own run: the hook sees the editor as opened, renames the rule and
    // saves it.
    window->runRuleEditor = [&](RuleEditor& editor) {
        shownName = editor.name->text();
        shownSample = editor.sampleAddress->text();
        editor.name->setText("forum2");
        ASSERT_TRUE(editor.save()) << editor.message->text().toStdString();
    };
    // editRules hands back the name the rule was saved under.
    EXPECT_EQ(window->editRules("forum", "http://bbs.example/list"), "forum2");
    EXPECT_EQ(shownName, "forum");
    EXPECT_EQ(shownSample, "http://bbs.example/list");
    EXPECT_EQ(window->ruleNames(), QStringList{"forum2"});
    EXPECT_EQ(std::get<0>(catalogue().back()), "forum2") << "the rows follow a renamed rule";
    EXPECT_FALSE(window->table->item(2, 1)->text().contains("未知类型"));

    // A rule only looked at, or saved and removed again, is not handed back: the
    // source's kind must not change under the user. Opened on none, a new rule shows.
    store::SaveRule(cd, {"other", "", "//li", "a", "a/@href", "", "", "auto"});
    // Fills the fields a save needs, then saves under the given name.
    const auto saveNew = [](RuleEditor& e, const QString& name) {
        e.name->setText(name);
        e.item->setText("//li");
        e.title->setText("a");
        e.link->setText("a/@href");
        ASSERT_TRUE(e.save()) << name.toStdString();
    };
    struct Case {
        const char* what;
        QString openedOn;
        std::function<void(RuleEditor&)> user;
        QString handedBack;
    } cases[] = {
        {"closed unchanged on a new rule", "", [](RuleEditor&) {}, ""},
        {"another rule looked at", "", [](RuleEditor& e) { e.showRule("other"); }, ""},
        {"another rule looked at from one", "forum2", [](RuleEditor& e) { e.showRule("other"); }, ""},
        {"a rule saved, then another looked at and removed", "",
         [&](RuleEditor& e) {
             saveNew(e, "kept");
             e.showRule("other");
             prompts.answer = true;
             e.removeRule();
         },
         "kept"},
        {"a rule saved, then removed", "",
         [&](RuleEditor& e) {
             saveNew(e, "gone");
             prompts.answer = true;
             e.removeRule();
         },
         ""},
    };
    // Each case opens the editor on its rule, or on none, runs the user's steps and checks the
    // name handed back.
    for (const Case& c : cases) {
        window->runRuleEditor = [&](RuleEditor& editor) {
            if (c.openedOn.isEmpty()) {
                EXPECT_EQ(editor.name->text(), "") << c.what;
                EXPECT_EQ(editor.shownRuleName(), "") << c.what;
            }
            c.user(editor);
        };
        EXPECT_EQ(window->editRules(c.openedOn, {}), c.handedBack) << c.what;
    }
}

TEST_F(SourcesWindowTest, ExportThenImportIntoAnEmptyCatalogueGivesTheSameSourcesAndRules) {
    store::SaveRule(cd, {"forum", "", "//li", "a", "a/@href", "span", "", "gbk"});
    test::addSource(cd, "forum", "http://bbs.example/list", "0");
    window->reload();
    const std::string opmlFile = dir.file("out.opml");
    // Stands in for the file dialog: export must ask for a file to save to.
    window->chooseFile = [&](bool forSaving) {
        EXPECT_TRUE(forSaving);
        return QString::fromStdString(opmlFile);
    };
    window->exportOpml();
    // Three sources and one rule: the fixture's two rows plus the forum row, and the forum rule.
    EXPECT_TRUE(window->message->text().contains("已导出 3 个来源、1 条规则")) << window->message->text().toStdString();

    test::TempDir other;
    test::makeCatalogueFile(other.file("cd.cfg"));
    // Fields not listed in the braces take their defaults.
    SourcesWindow empty({QString::fromStdString(other.file("cd.cfg")), {}, {}, {}, {}});
    empty.reload();
    QString summary;
    QStringList reasons;
    empty.chooseFile = [&](bool forSaving) {
        EXPECT_FALSE(forSaving);
        return QString::fromStdString(opmlFile);
    };
    empty.showImportReport = [&](const QString& s, const QStringList& r) {
        summary = s;
        reasons = r;
    };
    empty.importOpml();
    // The row of the unknown kind is skipped because the file defines no such kind, with a reason
    // naming it.
    EXPECT_EQ(summary, "导入 2 个来源，跳过 1 个，导入 1 条规则");
    ASSERT_EQ(reasons.size(), 1);
    EXPECT_TRUE(reasons[0].contains("oldkind")) << "a kind the file does not define is left out, with why";
    store::Database copy(other.file("cd.cfg"), "cd");
    copy.open();
    std::vector<std::tuple<QString, QString, bool>> got, want;
    for (const CatalogueRow& r : ReadCatalogue(copy))
        got.emplace_back(r.key, r.url, r.utf8);
    for (const CatalogueRow& r : ReadCatalogue(cd))
        if (r.key != "oldkind")
            want.emplace_back(r.key, r.url, r.utf8);
    EXPECT_EQ(got, want);
    EXPECT_EQ(store::ReadRules(copy), store::ReadRules(cd));
    EXPECT_EQ(empty.table->item(1, 1)->text(), "forum");

    // Every source in the file is already in the catalogue, so all three are skipped.
    empty.importOpml();
    EXPECT_EQ(summary, "导入 0 个来源，跳过 3 个") << "a second import adds nothing";
}

TEST_F(SourcesWindowTest, ABrokenOrHostileFileAddsNothingAndSaysWhy) {
    const auto before = catalogue();
    const std::pair<std::string, const char*> cases[] = {
        {"not xml at all <<<", "没有导入："},
        {"<?xml version=\"1.0\"?><!DOCTYPE opml [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
         "<opml version=\"2.0\"><body><outline type=\"rss\" xmlUrl=\"&x;\"/></body></opml>",
         "没有导入："},
    };
    for (const auto& [content, said] : cases) {
        const std::string file = dir.file("in.opml");
        // The temporary stream writes and closes at the end of this statement, before importOpml
        // reads the file.
        std::ofstream(file, std::ios::binary) << content;
        window->chooseFile = [&](bool) { return QString::fromStdString(file); };
        // A refused file must end with a message only, never a report.
        window->showImportReport = [](const QString&, const QStringList&) { ADD_FAILURE() << "no report"; };
        window->importOpml();
        EXPECT_TRUE(window->message->text().startsWith(said)) << window->message->text().toStdString();
        EXPECT_EQ(catalogue(), before);
    }
    window->chooseFile = [&](bool) { return QString::fromStdString(dir.file("missing.opml")); };
    window->importOpml();
    EXPECT_TRUE(window->message->text().startsWith("没有导入：无法打开文件")) << window->message->text().toStdString();
}

TEST_F(SourcesWindowTest, TheTestsProgressBoxComesAtOnceHoldsTheWindowAndCancels) {
    // The route never answers, so the progress box is still up when the timer fires.
    server.route("/A/2009-05-02.shtml", {200, "", "", true}); // a server that never answers
    window->show();
    window->table->selectRow(0);
    bool sawBox = false;
    // Runs inside the progress box's modal loop: checks it is visible, window-modal and owned by
    // the window, then presses its only button.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
        sawBox = box && box->isVisible() && box->windowModality() == Qt::WindowModal && box->parent() == window.get();
        if (box)
            box->findChild<QPushButton*>()->click(); // "取消"
    });
    window->testSource();
    EXPECT_TRUE(sawBox) << "the box is up before the page is in, and the window waits under it";
    EXPECT_TRUE(trials.empty()) << "a cancelled test shows nothing";
}

// The run log is read on a worker: the rows show at once with their health left
// blank, and only the newest reading's health fills it in.
TEST_F(SourcesWindowTest, TheRowsShowAtOnceAndTheNewestHealthFollows) {
    // Released by the test to let the first reading return.
    std::atomic<bool> open{false};
    std::atomic<int> calls{0};
    SourceResult ok = result("2009-05-02", 1, 200, 4);
    ok.address = server.base() + "/A/2009-05-02.shtml";
    SourceResult down = ok;
    down.httpStatus = 0;
    down.error = "connection refused";
    SourcesWindow slow({QString::fromStdString(dir.file("cd.cfg")),
                        [&]() -> std::vector<SourceResult> {
                            // The first reading is held until the test has looked; the second is the
                            // newest; a third follows a run that failed.
                            const int reading = calls++;
                            // The first reading waits up to 1500 × 2 ms = 3 s for open, so it is
                            // still running when the second reload starts.
                            if (reading == 0) {
                                for (int i = 0; i < 1500 && !open; ++i)
                                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                                return {down};
                            }
                            // The second reading returns ok, and any reading after it returns
                            // down.
                            return {reading == 1 ? ok : down};
                        },
                        {},
                        &prompts,
                        {}});
    QSignalSpy shown(&slow, &SourcesWindow::healthShown);
    slow.reload();
    ASSERT_EQ(slow.table->rowCount(), 2) << "the rows come before their health";
    EXPECT_EQ(slow.table->item(0, 2)->text(), QString::fromStdString(server.base() + "/A/"));
    // The health column stays blank until a reading has finished.
    EXPECT_EQ(slow.table->item(0, 5)->text(), "") << "no outcome is claimed before it is known";
    EXPECT_TRUE(slow.health().empty());
    EXPECT_TRUE(slow.readingHealth());
    ASSERT_TRUE(test::waitFor([&] { return calls == 1; })) << "the first reading has started";
    // A second reload while the first reading is held; only its result should be shown.
    slow.reload();
    open = true;
    ASSERT_TRUE(test::waitFor([&] { return !slow.readingHealth(); }));
    // Waits 50 ms for the older reading's result to arrive, so the checks below would catch it if
    // it were shown.
    test::waitFor([] { return false; }, 50); // the older reading's result, were it not dropped
    EXPECT_EQ(shown.count(), 1);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(slow.table->item(0, 5)->text(), "正常") << "the newer reading's health";
    EXPECT_EQ(slow.table->item(0, 6)->text(), "4 / 4");
    // Row 1 has no results, so it shows as not yet updated.
    EXPECT_EQ(slow.table->item(1, 5)->text(), "尚未更新");

    // A run ended while the window is open: the rows show what it did.
    slow.refreshHealth();
    ASSERT_TRUE(test::waitFor([&] { return shown.count() == 2; }));
    EXPECT_TRUE(slow.table->item(0, 5)->text().startsWith("失败：")) << slow.table->item(0, 5)->text().toStdString();
    EXPECT_EQ(slow.table->rowCount(), 2);
}

TEST_F(SourcesWindowTest, AnUnreadableRunLogKeepsTheRowsAndSaysWhy) {
    SourcesWindow broken({QString::fromStdString(dir.file("cd.cfg")),
                          []() -> std::vector<SourceResult> { throw store::StoreError("no such table: gather_log"); },
                          {},
                          &prompts,
                          {}});
    broken.reload();
    ASSERT_TRUE(test::waitFor([&] { return !broken.readingHealth(); }));
    EXPECT_EQ(broken.table->rowCount(), 2);
    EXPECT_EQ(broken.message->text(), "无法读取各来源的更新记录：no such table: gather_log");
    EXPECT_TRUE(broken.health().empty());
}
