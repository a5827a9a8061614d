/*
 * Checks how the main window and the options dialog handle the stored options. The File menu's
 * options command hands the window's current options to a dialog, and whatever the dialog returns
 * is applied to the window, written to velmora.ini in the data folder and passed on to the day
 * list's watch words. A sort chosen by a header click is written on close and read back on the
 * next start. A file that cannot be read gives the defaults without a message. The dialog is also
 * tested alone, turning options into fields and fields back into options.
 */
#include "config/options.h"
#include "daylist/day_list_panel.h"
#include "shell/options_dialog.h"
#include "shell_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSpinBox>

#include <fstream>

namespace velmora::test {
namespace {

// The options dialog answered by the test: the options it is given are kept, the
// ones it gives back are set.
class OptionsDialogs : public RecordingDialogs {
public:
    // Keeps a copy of the options the window passes in and returns the preset answer; an empty
    // answer stands for a cancelled dialog.
    std::optional<config::Options> editOptions(const config::Options& options, QWidget*) override {
        given = options;
        return answer;
    }
    std::optional<config::Options> given;
    std::optional<config::Options> answer;
};

class OptionsShellTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // Points the fixture at this object instead of its plain recording dialogs; it is set
        // here, before any test calls make(), because the window takes its dialogs when it is
        // built.
        answeringDialogs = &options;
    }
    QString iniFile() const { return QString::fromStdString(dir.file("velmora.ini")); }
    OptionsDialogs options;
};

TEST_F(OptionsShellTest, TheMenuCommandAppliesAndKeepsTheOptions) {
    auto& w = make(false);
    ASSERT_TRUE(w.fileMenu->actions().contains(w.FileOptions1));
    EXPECT_EQ(w.FileOptions1->text(), "选项…");

    config::Options chosen;
    chosen.intervalMinutes = 5;
    chosen.notify = config::NotifyMode::AllNew;
    chosen.watchWords = {"算法"};
    chosen.concurrency = 2;
    chosen.keepInTray = true;
    options.answer = chosen;
    w.FileOptions1->trigger();
    ASSERT_TRUE(options.given.has_value());
    // No velmora.ini exists yet, so the dialog must be handed default-constructed Options rather
    // than anything read from disk.
    EXPECT_EQ(*options.given, config::Options{}) << "no file: the dialog starts from the defaults";
    EXPECT_EQ(w.options(), chosen);
    EXPECT_EQ(config::ReadOptions(iniFile()), chosen);
    EXPECT_EQ(w.NextGrid1->model()->watchWords(), QStringList{"算法"});

    // Cancelled: nothing changes.
    options.answer.reset();
    // A reset answer is the cancelled case: the file must still hold the first choice and no
    // message may appear.
    w.FileOptions1->trigger();
    EXPECT_EQ(config::ReadOptions(iniFile()), chosen);
    EXPECT_TRUE(options.messages.isEmpty()) << options.messages.join('\n').toStdString();
}

TEST_F(OptionsShellTest, AHeaderClickIsKeptForTheNextStart) {
    insertRow(nd, {.title = "b later", .pubdate = "2009-05-02 08:00:00"});
    insertRow(nd, {.title = "a earlier", .pubdate = "2009-05-02 07:00:00"});
    {
        auto& w = make(false);
        EXPECT_EQ(titles(), (QStringList{"a earlier", "b later"})) << "latest stored first";
        // After two clicks on the time header the test expects the later row first, with the sort
        // column kept as "time" and the descending flag set.
        w.NextGrid1->sortByHeader(daylist::ColTime);
        w.NextGrid1->sortByHeader(daylist::ColTime);
        EXPECT_EQ(titles(), (QStringList{"b later", "a earlier"}));
        // The window is closed and destroyed before the file is read below; the saved sort is
        // checked only after this point.
        window->close();
        window.reset();
    }
    const config::Options kept = config::ReadOptions(iniFile());
    EXPECT_EQ(kept.sortColumn, "time");
    EXPECT_TRUE(kept.sortDescending);
    auto& w = make(false);
    EXPECT_EQ(titles(), (QStringList{"b later", "a earlier"}));
    EXPECT_TRUE(w.NextGrid1->view()->horizontalHeader()->isSortIndicatorShown());
}

TEST_F(OptionsShellTest, ABrokenFileStartsWithTheDefaults) {
    // Writes a short file of raw bytes that is no usable options file; the window must start from
    // the defaults and show no message.
    std::ofstream(dir.file("velmora.ini"), std::ios::binary) << std::string("\xff\xfe\0[=\n", 6);
    auto& w = make(false);
    EXPECT_EQ(w.options(), config::Options{});
    EXPECT_TRUE(options.messages.isEmpty());
}

TEST(OptionsDialog, FieldsShowAndGiveTheOptions) {
    config::Options given;
    given.intervalMinutes = 0;
    given.watchWords = {"SEO", "百度"};
    given.sortColumn = "title";
    shell::OptionsDialog d(given);
    EXPECT_EQ(d.interval->text(), "不自动更新") << "0 turns the schedule off";
    EXPECT_EQ(d.notify->currentText(), "只通知关注词");
    EXPECT_EQ(d.words->toPlainText(), "SEO\n百度");
    EXPECT_EQ(d.options(), given) << "unchanged fields give back what was given";

    d.interval->setValue(45);
    d.notify->setCurrentIndex(0);
    // Input that exercises each rule: " 算法 " is trimmed, the blank line dropped, "SEO" dropped as
    // a repeat of "seo" with case ignored, and "建站, 运营" split at the comma, giving the four words
    // expected below.
    d.words->setPlainText(" 算法 \n\nseo\nSEO\n建站, 运营\n");
    d.concurrency->setValue(4);
    d.keepInTray->setChecked(true);
    const config::Options o = d.options();
    EXPECT_EQ(o.intervalMinutes, 45);
    EXPECT_EQ(o.notify, config::NotifyMode::Never);
    EXPECT_EQ(o.watchWords, (QStringList{"算法", "seo", "建站", "运营"}))
        << "blank lines and repeats left out; a comma parts words, as the file does";
    EXPECT_EQ(o.concurrency, 4);
    EXPECT_TRUE(o.keepInTray);
    EXPECT_EQ(o.sortColumn, "title") << "the sort is not the dialog's to change";
}

} // namespace
} // namespace velmora::test
