/*
 * Tests the favourites panel's handling of kept copies by driving a shown FavouritesPanel over a
 * fixture database whose kept-copies table is created in SetUp. SetUp routes the panel's hooks to
 * lambdas that record what it asks for: copies to keep, copies opened, export file names, and
 * errors caught by the guard. Each test acts through the panel or its menu actions, then checks
 * those records, the model's roles, the database and any written file. Exports run through the
 * menu action and are awaited until isExporting turns false; the last test calls WriteFolderExport
 * directly with a progress callback. Disk-failure cases mount small tmpfs folders through
 * SmallDisk and skip when mounting is refused.
 */
#include "favourites/favourites_model.h"
#include "favourites/favourites_panel.h"
#include "favourites/folder_export.h"
#include "store/kept_copies.h"
#include "store/query.h"
#include "support/event_wait.h"
#include "support/fake_prompts.h"
#include "support/news_fixture.h"
#include "ui_common/item_drag.h"

#include <QDropEvent>
#include <QFile>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>
#include <stdexcept>

using namespace velmora;
using favourites::FavouritesModel;
using favourites::FavouritesPanel;

// The favourites' side of kept copies: filing asks for one, the tree marks items that
// have one, the menu opens it, and a folder exports with the kept texts.
class KeptCopiesPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The expected menu texts, descriptions and prompts below are in Chinese, so the default
        // locale is set to match; TearDown puts the C locale back so later tests are unaffected.
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
        // The kept-copies table has to exist before the panel is given the database, because the
        // tree's marks and the menu read it.
        store::EnsureKeptCopies(f.db);
        panel.setDatabase(&f.db);
        FavouritesPanel::Hooks hooks;
        hooks.openArticle = [](const QString&) {};
        hooks.prompts = &prompts;
        // The "selected list row" is whatever a test puts in listItem; it stays -1 unless a test
        // sets it.
        hooks.selectedListItem = [this] { return listItem; };
        hooks.markListItemFiled = [](long long) {};
        hooks.refreshSummary = [] {};
        // Runs a panel step and records any std::exception text instead of letting it escape, so
        // the export tests can assert that errors stays empty.
        hooks.guard = [this](const std::function<void()>& step) {
            try {
                step();
            } catch (const std::exception& e) {
                errors << QString::fromUtf8(e.what());
            }
        };
        // Filing records the id the panel asks to keep a copy of; no copy is stored here, so tests
        // call keep themselves.
        hooks.keepCopy = [this](long long id) { keptAskedFor.push_back(id); };
        hooks.openCopy = [this](const store::KeptCopy& copy) { openedCopies.push_back(copy.title); };
        // Records the name the panel suggests and answers with exportFile; an empty exportFile is
        // what the cancel case uses.
        hooks.exportFileName = [this](const QString& suggested) {
            suggestedName = suggested;
            return exportFile;
        };
        panel.setHooks(hooks);
        // Each finished export is recorded with its file and the item count the panel reports.
        QObject::connect(&panel, &FavouritesPanel::exported,
                         [this](const QString& file, int items) { exported.emplace_back(file, items); });
        // The panel is sized and shown so the tree has geometry; the drop test needs visualRect to
        // give a real point.
        panel.resize(300, 500);
        panel.show();
    }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    // Inserts a row and hangs it under parent, with -1 for the top level. Folders get an empty
    // date, flag 0 and image 0; items get flag 3, image 1 and the date, so the same call builds
    // both.
    long long add(const std::string& title, long long parent, bool folder, const std::string& link = {},
                  const std::string& date = "2026-11-02") {
        const long long id = test::insertRow(f.db, {.title = title,
                                                    .link = link,
                                                    .pubdate = folder ? "" : date,
                                                    .flag = folder ? 0 : 3,
                                                    .imageindex = folder ? 0 : 1});
        test::setParent(f.db, id, parent);
        return id;
    }
    // Stores a kept copy titled "copy of <id>", the title the openCopy hook records, so a test can
    // tell which copy was opened.
    void keep(long long id, const std::string& text) {
        store::StoreCopy(f.db, {id, "2026-12-13 10:00:00", "http://x/", "copy of " + std::to_string(id), "", text, ""});
    }
    QModelIndex node(long long id) const { return panel.model()->indexOfId(id); }

    test::OpenNewsFile f;
    FavouritesPanel panel;
    long long listItem = -1;
    std::vector<long long> keptAskedFor;
    std::vector<std::string> openedCopies;
    QString exportFile, suggestedName;
    std::vector<std::pair<QString, int>> exported;
    test::FakePrompts prompts;
    QStringList errors;
};

TEST_F(KeptCopiesPanelTest, TheTreeMarksItemsWithACopyAndTheMenuOpensIt) {
    const long long folder = add("资料", -1, true);
    const long long withCopy = add("有副本", folder, false, "http://x/1");
    const long long without = add("无副本", folder, false, "http://x/2");
    keep(withCopy, "正文");
    panel.reload();
    struct Case {
        long long id;
        bool kept;
        bool canOpen;
        bool canExport;
    };
    // An item with a copy can be opened but not exported, an item without one allows neither, and
    // only the folder can be exported.
    const Case cases[] = {{withCopy, true, true, false}, {without, false, false, false}, {folder, false, false, true}};
    for (const auto& [id, kept, canOpen, canExport] : cases) {
        EXPECT_EQ(node(id).data(FavouritesModel::KeptRole).toBool(), kept) << id;
        EXPECT_EQ(node(id).data(Qt::AccessibleDescriptionRole).toString(), kept ? "已保存" : "") << id;
        panel.selectId(id);
        // Emitting aboutToShow stands in for opening the menu, so the panel sets the actions'
        // enabled state for the current selection.
        emit panel.menu->aboutToShow();
        EXPECT_EQ(panel.openCopyAction->isEnabled(), canOpen) << id;
        EXPECT_EQ(panel.exportAction->isEnabled(), canExport) << id;
    }
    EXPECT_EQ(panel.openCopyAction->text(), "打开保存的副本");
    panel.selectId(withCopy);
    emit panel.menu->aboutToShow();
    panel.openCopyAction->trigger();
    EXPECT_EQ(openedCopies, std::vector<std::string>{"copy of " + std::to_string(withCopy)});

    // Deleting the favourite takes its copy; the tree shows the rest as they were.
    keep(without, "another");
    panel.selectId(withCopy);
    panel.deleteSelected();
    EXPECT_FALSE(store::ReadCopy(f.db, withCopy));
    EXPECT_TRUE(node(without).data(FavouritesModel::KeptRole).toBool()) << "marks follow the file at each rebuild";
}

TEST_F(KeptCopiesPanelTest, FilingARowAsksForItsCopyAndCopyingANodeCopiesTheCopy) {
    const long long folder = add("资料", -1, true);
    const long long other = add("别处", -1, true);
    listItem = test::insertRow(f.db, {.title = "新闻", .link = "http://x/n"});
    panel.reload();
    // Files the list row into folder; the row's id, not a new node's, is what the keepCopy hook
    // must receive.
    panel.fileListItem(folder);
    EXPECT_EQ(keptAskedFor, std::vector<long long>{listItem});

    keep(listItem, "保存的正文");
    panel.reload();
    QMimeData mime;
    // The drag payload is the node id as decimal text under the panel's node MIME type.
    mime.setData(QLatin1String(favourites::kNodeMimeType), QByteArray::number(listItem));
    panel.selectId(other);
    const QPoint at = panel.tree->visualRect(node(other)).center();
    // Control with CopyAction allowed makes this a copy rather than a move onto the other folder.
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::ControlModifier);
    panel.drop(&drop);
    ASSERT_TRUE(drop.isAccepted());
    // The drop leaves the new node selected; its id differs from the source, and the kept text
    // must have come with it.
    const long long copied = *panel.selectedId();
    ASSERT_NE(copied, listItem);
    EXPECT_EQ(store::ReadCopy(f.db, copied)->text, "保存的正文");
    EXPECT_TRUE(node(copied).data(FavouritesModel::KeptRole).toBool());
}

// The export read back as XML: the folder and its subfolders as headings in the
// tree's order, every filed item a link with its date, the kept text beneath it.
TEST_F(KeptCopiesPanelTest, AFolderExportsAsOneHtmlPage) {
    // The angle brackets and ampersand in the title check that the heading and the suggested file
    // name keep them as text.
    const long long top = add("运营资料 <A&B>", -1, true);
    const long long seo = add("优化", top, true);
    const long long deep = add("深层", seo, true);
    // A second top-level folder that must not appear in the export of top.
    add("不导出的", -1, true);
    const long long a = add("收录指南", seo, false, "http://x/a?p=1&q=2", "2026-11-02 08:00:00");
    const long long b = add("服务器", top, false, "http://x/b");
    add("最深的文章", deep, false, "http://x/c");
    // Dragged onto a filed item, a folder and an item lie under it.
    const long long underItem = add("文章下的文件夹", b, true);
    add("文件夹里的", underItem, false, "http://x/d");
    add("文章下的文章", b, false, "http://x/e");
    // The newline should split the kept text into two paragraphs, and the script tag must come
    // back as plain text.
    keep(a, "第一段\n第二段 <script>");
    panel.reload();
    test::TempDir dir;
    exportFile = QString::fromStdString(dir.file("export.html"));
    panel.selectId(top);
    emit panel.menu->aboutToShow();
    panel.exportAction->trigger();
    // The export finishes asynchronously, so the test waits for the panel to stop exporting before
    // checking anything.
    ASSERT_TRUE(test::waitFor([&] { return !panel.isExporting(); }));
    ASSERT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
    ASSERT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join("; ").toStdString();
    EXPECT_EQ(suggestedName, "运营资料 <A&B>.html");
    EXPECT_EQ(prompts.progressTexts, QStringList{"正在导出到 export.html ..."});
    EXPECT_FALSE(prompts.progressOpen());
    // Five filed items lie under top (a, b, c, d and e); folders are not counted.
    EXPECT_EQ(prompts.lastDone, 5);
    EXPECT_EQ(exported, (std::vector<std::pair<QString, int>>{{exportFile, 5}}));

    QFile file(exportFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QStringList outline;
    // Flattens the page into an outline of headings, links with their href, times and paragraphs;
    // readElementText consumes each element so its inner text is not read twice.
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const QString tag = xml.name().toString();
        if (tag.size() == 2 && tag.startsWith('h') && tag[1].isDigit())
            outline << tag + ":" + xml.readElementText();
        else if (tag == "a") {
            const QString href = xml.attributes().value("href").toString();
            outline << "a:" + href + " " + xml.readElementText();
        } else if (tag == "time")
            outline << "time:" + xml.readElementText();
        else if (tag == "p")
            outline << "p:" + xml.readElementText();
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    // Under each node its items come before its subfolders: b, then b's own item e, then the
    // folder under b at h2, then seo at h2 and deep at h3. Each item's date is cut to the day, so
    // a's 08:00:00 does not show.
    EXPECT_EQ(outline,
              (QStringList{"h1:运营资料 <A&B>", "a:http://x/b 服务器", "time:2026-11-02", "a:http://x/e 文章下的文章",
                           "time:2026-11-02", "h2:文章下的文件夹", "a:http://x/d 文件夹里的", "time:2026-11-02",
                           "h2:优化", "a:http://x/a?p=1&q=2 收录指南", "time:2026-11-02", "p:第一段",
                           "p:第二段 <script>", "h3:深层", "a:http://x/c 最深的文章", "time:2026-11-02"}))
        << outline.join(" | ").toStdString();

    // Cancelled: nothing written, nothing said.
    exportFile.clear();
    // With exportFile empty the file-name step returns nothing, so no export starts and the
    // progress count stays at the one from the first run.
    panel.exportAction->trigger();
    EXPECT_FALSE(panel.isExporting());
    EXPECT_EQ(prompts.progressShown, 1);
}

// A folder on a small filesystem of its own, mounted for the test (root only).
class SmallDisk {
public:
    // Creates the folder and mounts a tmpfs over it with the given flags and options; mounted
    // stays false when mount fails, as it does without root.
    SmallDisk(const std::string& path, unsigned long flags, const std::string& options) : m_path(path) {
        std::filesystem::create_directories(path);
        m_mounted = ::mount("tmpfs", path.c_str(), "tmpfs", flags, options.c_str()) == 0;
    }
    // A lazy detach, so the unmount succeeds even if something still holds the folder.
    ~SmallDisk() {
        if (m_mounted)
            ::umount2(m_path.c_str(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }

private:
    std::string m_path;
    bool m_mounted = false;
};

// A write that fails says why in words a user can act on, and leaves the file that
// was there as it was, with nothing half-written beside it.
TEST_F(KeptCopiesPanelTest, AnExportThatCannotBeWrittenSaysWhyAndLosesNothing) {
    const long long top = add("资料", -1, true);
    const long long a = add("长文章", top, false, "http://x/a");
    // 300000 bytes of kept text cannot fit on the 64k tmpfs, so writing there fails for lack of
    // space.
    keep(a, std::string(300000, 'x'));
    panel.reload();
    panel.selectId(top);
    test::TempDir dir;
    SmallDisk full(dir.file("full"), MS_NOSUID, "size=64k");
    SmallDisk readOnly(dir.file("readonly"), MS_RDONLY, "size=64k");
    if (!full.mounted() || !readOnly.mounted())
        GTEST_SKIP() << "mounting a small filesystem needs root";
    {
        // An earlier export that a failed write over the same name must leave untouched.
        QFile old(QString::fromStdString(dir.file("full/old.html")));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("earlier export");
    }
    struct Case {
        std::string file;
        QString says;
    };
    // Full disk, read-only folder and missing folder, each with the message naming the file or
    // folder involved.
    const Case cases[] = {
        {dir.file("full/old.html"), "磁盘已满，没有导出到 " + QString::fromStdString(dir.file("full/old.html")) + "。"},
        {dir.file("readonly/x.html"),
         "文件夹 " + QString::fromStdString(dir.file("readonly")) + " 不能写入，没有导出。"},
        {dir.file("no/such/x.html"), "文件夹 " + QString::fromStdString(dir.file("no/such")) + " 不存在，没有导出。"},
    };
    for (const Case& c : cases) {
        // Records are cleared per case so each expectation sees only that attempt.
        prompts.errors.clear();
        exported.clear();
        exportFile = QString::fromStdString(c.file);
        panel.exportAction->trigger();
        ASSERT_TRUE(test::waitFor([&] { return !panel.isExporting(); })) << c.file;
        EXPECT_EQ(prompts.errors, QStringList{c.says}) << c.file;
        EXPECT_TRUE(exported.empty()) << c.file;
        EXPECT_FALSE(prompts.progressOpen()) << c.file;
    }
    QFile old(QString::fromStdString(dir.file("full/old.html")));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "earlier export");
    std::vector<std::string> left;
    // Only the earlier file may remain in the full folder; any temporary or partial file would
    // show up here.
    for (const auto& entry : std::filesystem::directory_iterator(dir.file("full")))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"old.html"}) << "no half-written file is left";
}

// Stopped from the progress display: nothing is written and a file already there stays.
TEST_F(KeptCopiesPanelTest, AStoppedExportWritesNothing) {
    const long long top = add("资料", -1, true);
    add("一", top, false, "http://x/1");
    add("二", top, false, "http://x/2");
    panel.reload();
    test::TempDir dir;
    const QString target = QString::fromStdString(dir.file("x.html"));
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("earlier export");
    }
    int calls = 0;
    // The callback answers false on its first call (++calls becomes 1, and 1 < 1 is false), so the
    // export stops before writing.
    const favourites::ExportOutcome outcome = favourites::WriteFolderExport(
        f.db, favourites::ExportTree(*panel.model(), node(top)), target, [&](int, int) { return ++calls < 1; });
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_TRUE(outcome.error.isEmpty());
    EXPECT_EQ(calls, 1);
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "earlier export");
    // The folder still holds only the earlier file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}
