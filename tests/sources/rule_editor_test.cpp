/*
 * Tests the rule editor dialog against a catalogue file in a temporary folder and a local HTTP
 * server serving one day's list page. The fixture builds the editor with a fixed day and fake
 * prompts. fill() types a valid rule, and stored() reads the rules back from the file. The tests
 * cover per-field expression errors that block saving, refused built-in names, saving and
 * renaming, confirmation before removal, preview diagnostics and cancellation, filling fields by
 * picking on the page, and which sample address is shown when a stored rule is shown.
 */
#include "sources/rule_editor.h"
#include "store/database.h"
#include "store/rule_table.h"
#include "support/event_wait.h"
#include "support/fake_prompts.h"
#include "support/http_server.h"
#include "support/news_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::sources;
using velmora::test::TempDir;

namespace {

// The page has three items. The first is complete. The second's date cannot be read. The third has
// only an image and a javascript: link, so its title is empty and its link is rejected. The
// preview test counts exactly these.
const char* const kPage = "<html><body><ul class=list>"
                          "<li><a href=/n/1.html>第一条</a><em>2024-05-01 09:00</em></li>"
                          "<li><a href=/n/2.html>第二条</a><em>发布于 5-1</em></li>"
                          "<li><a href='javascript:;'><img></a><em>2024-05-01</em></li>"
                          "</ul></body></html>";

struct EditorFixture : ::testing::Test {
    TempDir dir;
    test::HttpServer server;
    test::FakePrompts prompts;
    std::unique_ptr<RuleEditor> editor;

    void SetUp() override {
        test::makeCatalogueFile(dir.file("cd.cfg"));
        // Only the page for 1 May 2024 is served. With the fixed day and fill()'s address pattern,
        // that is the page the editor fetches, while other days get no page.
        server.route("/list/2024-05-01.html", {200, kPage, "Content-Type: text/html; charset=utf-8\r\n"});
        RuleEditor::Setup setup;
        setup.catalogueFile = QString::fromStdString(dir.file("cd.cfg"));
        setup.day = [] { return QDate(2024, 5, 1); };
        setup.prompts = &prompts;
        editor = std::make_unique<RuleEditor>(setup);
        // Loads the rules from the catalogue into the editor's list.
        editor->reload();
    }

    void fill() {
        editor->name->setText(QStringLiteral("mysite"));
        editor->address->setText(QStringLiteral("{yyyy}-{mm}-{dd}.html"));
        editor->item->setText(QStringLiteral("//ul[@class='list']/li"));
        editor->title->setText(QStringLiteral("a"));
        editor->link->setText(QStringLiteral("a/@href"));
        editor->date->setText(QStringLiteral("em"));
        // The sample address is the folder, and the day's file name from the pattern follows it,
        // giving base/list/2024-05-01.html.
        editor->setSampleAddress(QString::fromStdString(server.base() + "/list/"));
    }

    // Opens a fresh connection each time, so it sees only what the editor wrote to the file.
    std::vector<store::RuleRow> stored() {
        store::Database cd(dir.file("cd.cfg"), "cd");
        cd.open();
        return store::ReadRules(cd);
    }
};

TEST_F(EditorFixture, CompileErrorsShowBesideTheirFieldAndBlockSaving) {
    fill();
    EXPECT_TRUE(editor->saveButton->isEnabled());
    struct Case {
        QLineEdit* field;
        QLabel* error;
        const char* broken;
    };
    // Each case breaks one field, checks its error label and the blocked save, then restores the
    // field.
    for (const Case& c :
         {Case{editor->item, editor->itemError, "//ul[@class='list'/li"}, Case{editor->title, editor->titleError, "a/"},
          Case{editor->link, editor->linkError, "a/@"}, Case{editor->date, editor->dateError, "nosuch(em)"}}) {
        const QString good = c.field->text();
        c.field->setText(QString::fromUtf8(c.broken));
        EXPECT_FALSE(c.error->isHidden()) << c.broken;
        EXPECT_TRUE(c.error->text().startsWith(QStringLiteral("表达式有误"))) << c.error->text().toStdString();
        EXPECT_FALSE(editor->saveButton->isEnabled()) << c.broken;
        EXPECT_FALSE(editor->save());
        c.field->setText(good);
        EXPECT_TRUE(c.error->isHidden());
    }
    EXPECT_TRUE(stored().empty());
}

TEST_F(EditorFixture, BuiltInNamesAreRefused) {
    fill();
    // " rss " is refused just as "rss" is, and so is an empty name.
    for (const char* taken : {"admin5", "chinaz", "jz123", "rss", " rss ", ""}) {
        editor->name->setText(QString::fromUtf8(taken));
        EXPECT_FALSE(editor->saveButton->isEnabled()) << taken;
        EXPECT_FALSE(editor->nameError->isHidden()) << "the name says why: " << taken;
        EXPECT_EQ(editor->saveButton->toolTip(), QStringLiteral("不能保存：") + editor->nameError->text()) << taken;
        EXPECT_FALSE(editor->save()) << taken;
        EXPECT_TRUE(editor->message->text().startsWith(QStringLiteral("没有保存"))) << taken;
    }
    EXPECT_TRUE(stored().empty());
    // Every fault is named, not the first alone.
    editor->name->setText(QStringLiteral("rss"));
    editor->item->setText(QStringLiteral("//ul[@class='list'/li"));
    editor->date->setText(QStringLiteral("nosuch(em)"));
    // The tooltip lists every fault, each after a field label and separated by "；".
    EXPECT_EQ(editor->saveButton->toolTip(), QStringLiteral("不能保存：") + editor->nameError->text() +
                                                 QStringLiteral("；条目：") + editor->itemError->text() +
                                                 QStringLiteral("；日期：") + editor->dateError->text());
    fill();
    editor->name->setText(QStringLiteral("mysite"));
    EXPECT_TRUE(editor->nameError->isHidden());
    EXPECT_TRUE(editor->saveButton->isEnabled());
    EXPECT_EQ(editor->saveButton->toolTip(), "");
}

TEST_F(EditorFixture, SavingStoresTheRuleAndRenamingReplacesIt) {
    fill();
    editor->encoding->setCurrentIndex(editor->encoding->findText(QStringLiteral("GBK")));
    ASSERT_TRUE(editor->save()) << editor->message->text().toStdString();
    ASSERT_EQ(stored().size(), 1u);
    // The combo shows "GBK", but the rule is stored with "gbk".
    EXPECT_EQ(stored()[0].encoding, "gbk");
    EXPECT_EQ(stored()[0].item, "//ul[@class='list']/li");
    EXPECT_EQ(editor->ruleList->count(), 1);

    // Saving the shown rule under a new name replaces it, so there is still one row.
    editor->name->setText(QStringLiteral("renamed"));
    ASSERT_TRUE(editor->save());
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0].name, "renamed");

    // A second rule may not take the first one's name.
    editor->newButton->click();
    fill();
    editor->name->setText(QStringLiteral("renamed"));
    // The new, unsaved rule may not take the stored rule's name, and nothing is added.
    EXPECT_FALSE(editor->save());
    EXPECT_EQ(stored().size(), 1u);
}

TEST_F(EditorFixture, RemovingARuleAsksFirst) {
    fill();
    ASSERT_TRUE(editor->save());
    prompts.answer = false;
    // The first removal is answered No, the second Yes.
    editor->removeRule();
    EXPECT_EQ(prompts.questions, QStringList{"确定删除规则“mysite”吗？使用它的来源将无法更新。"});
    EXPECT_EQ(stored().size(), 1u) << "No keeps the rule";
    prompts.answer = true;
    editor->removeRule();
    EXPECT_TRUE(stored().empty());
    EXPECT_EQ(editor->message->text(), "已删除规则。");
}

TEST_F(EditorFixture, PreviewShowsItemsAndWhatEachFieldCaughtStoringNothing) {
    fill();
    editor->preview();
    // The preview fetches the page asynchronously, so the checks wait until it has finished.
    ASSERT_TRUE(test::waitFor([&] { return !editor->previewRunning(); }));
    const QString said = editor->findChild<QLabel*>(QStringLiteral("diagnostics"))->text();
    EXPECT_TRUE(said.contains(QStringLiteral("条目：匹配 3 个节点"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("标题：1 条为空"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("日期：3 条中 1 条无法识别（例如“发布于 5-1”）"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("链接：1 条被拒绝"))) << said.toStdString();
    ASSERT_EQ(editor->previewTable->rowCount(), 3);
    EXPECT_EQ(editor->previewTable->item(0, 0)->text(), QStringLiteral("第一条"));
    // The relative link /n/1.html is resolved against the page's address.
    EXPECT_EQ(editor->previewTable->item(0, 1)->text(), QString::fromStdString(server.base() + "/n/1.html"));
    // The date is shown with seconds added to what the page gave.
    EXPECT_EQ(editor->previewTable->item(0, 2)->text(), QStringLiteral("2024-05-01 09:00:00"));
    EXPECT_TRUE(stored().empty());

    // An expression broken since: the fault, and no items of the rule as it was.
    const QString good = editor->item->text();
    editor->item->setText(good + "[[[");
    editor->preview();
    // A broken expression is reported without fetching anything, so no wait is needed before
    // reading the result.
    EXPECT_TRUE(editor->diagnostics->text().startsWith(QStringLiteral("条目：表达式有误")));
    EXPECT_EQ(editor->previewTable->rowCount(), 0);
    editor->item->setText(good);

    // A new rule does not keep what the last one's preview caught, nor what one
    // still running catches.
    editor->newButton->click();
    EXPECT_EQ(editor->previewTable->rowCount(), 0);
    EXPECT_EQ(editor->diagnostics->text(), "");
    fill();
    editor->preview();
    ASSERT_TRUE(editor->previewRunning());
    // Starting a new rule while the preview is still fetching.
    editor->newButton->click();
    ASSERT_TRUE(test::waitFor([&] { return !editor->previewRunning(); }));
    EXPECT_EQ(editor->previewTable->rowCount(), 0) << "the older rule's preview is dropped";
    EXPECT_TRUE(editor->previewButton->isEnabled());
    fill();

    // An item path that matches nothing says so; a missing page says why.
    editor->item->setText(QStringLiteral("//table/tr"));
    editor->preview();
    ASSERT_TRUE(test::waitFor([&] { return !editor->previewRunning(); }));
    EXPECT_TRUE(editor->diagnostics->text().contains(QStringLiteral("条目：匹配 0 个节点")));
    // No page is served for 2 May, so the preview reports that the page cannot be read.
    editor->previewDay->setDate(QDate(2024, 5, 2));
    editor->preview();
    ASSERT_TRUE(test::waitFor([&] { return !editor->previewRunning(); }));
    EXPECT_TRUE(editor->diagnostics->text().startsWith(QStringLiteral("无法读取页面")))
        << editor->diagnostics->text().toStdString();
}

} // namespace

TEST_F(EditorFixture, PickedExpressionsFillTheFieldsAndThePreviewCountsWhatTheyCatch) {
    QString picking;
    // The hook stands in for opening the picker and records the address it would open.
    editor->pickOnPage = [&](const QString& address) { picking = address; };
    editor->pickButton->click();
    EXPECT_TRUE(picking.isEmpty()) << "nothing to pick from without an address";
    EXPECT_TRUE(editor->message->text().contains(QStringLiteral("列表地址")));

    fill();
    editor->pickButton->click();
    EXPECT_EQ(picking, QString::fromStdString(server.base() + "/list/2024-05-01.html")) << "the page of the day";

    editor->date->setText(QStringLiteral("em"));
    // The arguments are the field, the item path and the expression within an item. The first pick
    // keeps the item path unchanged.
    editor->applyPick(extract::RuleField::Title, QStringLiteral("//ul[@class='list']/li"), QStringLiteral("a"));
    EXPECT_EQ(editor->title->text(), QStringLiteral("a"));
    EXPECT_EQ(editor->date->text(), QStringLiteral("em")) << "the same items keep their other fields";
    editor->applyPick(extract::RuleField::Title, QStringLiteral("//ul/li"), QStringLiteral("a"));
    EXPECT_EQ(editor->item->text(), QStringLiteral("//ul/li"));
    EXPECT_EQ(editor->date->text(), QString()) << "other items: the fields picked under the old ones go";
    editor->applyPick(extract::RuleField::Link, QStringLiteral("//ul/li"), QStringLiteral("a/@href"));
    // A pick starts a preview by itself, so the test waits for one without calling preview.
    ASSERT_TRUE(test::waitFor([&] {
        return editor->diagnostics->text().contains(QStringLiteral("条目：匹配 3 个节点"));
    })) << editor->diagnostics->text().toStdString();
    EXPECT_EQ(editor->previewTable->rowCount(), 3);
}

TEST_F(EditorFixture, AStoredRuleCanBeRemovedAndIsTriedOnItsSourcesPage) {
    {
        store::Database cd(dir.file("cd.cfg"), "cd");
        cd.open();
        store::SaveRule(cd, {"forum", "", "//li", "a", "a/@href", "", "", "auto"});
        // The source key " forum " has spaces around it, yet the rule's page is still found for
        // it.
        test::addSource(cd, " forum ", "http://bbs.example/list", "0");
    }
    editor->reload();
    editor->newButton->click();
    EXPECT_FALSE(editor->removeButton->isEnabled()) << "a new rule is not stored yet";
    // Tabbing into the list of rules does not replace the new one being written.
    editor->show();
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
    editor->name->setText(QStringLiteral("mine"));
    // The backtab reason stands for Shift+Tab into the list.
    editor->ruleList->setFocus(Qt::BacktabFocusReason);
    ASSERT_TRUE(editor->ruleList->hasFocus());
    EXPECT_EQ(editor->name->text(), QStringLiteral("mine"));
    // An empty name means the unsaved new rule is still the one being edited.
    EXPECT_EQ(editor->shownRuleName(), "");
    editor->showRule(QStringLiteral("forum"));
    EXPECT_TRUE(editor->removeButton->isEnabled());
    EXPECT_EQ(editor->sampleAddress->text(), QStringLiteral("http://bbs.example/list")) << "its source's page";

    editor->newButton->click();
    EXPECT_EQ(editor->sampleAddress->text(), "") << "a new rule is for a page yet to be typed";
    fill();
    ASSERT_TRUE(editor->save());
    EXPECT_TRUE(editor->removeButton->isEnabled()) << "a rule just saved can be removed";
    editor->showRule(QStringLiteral("forum"));
    EXPECT_EQ(editor->sampleAddress->text(), QString::fromStdString(server.base() + "/list/")) << "a typed page stays";
}
