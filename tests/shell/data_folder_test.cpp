/*
 * Checks how the data folder is chosen and filled, how writability is tested, where modules are
 * found, which folders count as package managed, and how the program's own options are read from
 * the command line. Each data folder test builds a program folder, a home and a template folder
 * under a temporary root. It then calls ChooseDataFolder with a writability answer it fixes itself
 * and reads back the path, the files laid, the notice and the failure flag.
 */
#include "shell/command_line.h"
#include "shell/data_folder.h"
#include "shell/program_layout.h"
#include "support/news_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// With no name given, the path is the temporary folder itself.
QString path(const TempDir& dir, const char* name = "") {
    return QDir(QString::fromStdString(dir.path().string())).filePath(QString::fromLatin1(name));
}

// Parent folders are created first, so a file can be written anywhere under the root; a failed
// open ends the helper through ASSERT.
void write(const QString& file, const QByteArray& content) {
    QDir().mkpath(QFileInfo(file).path());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

QByteArray read(const QString& file) {
    QFile f(file);
    // The marker keeps a missing file apart from an empty one, which several checks depend on.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A program folder, a user's data home and the installed templates, side by side.
struct Folders {
    // root is declared first, so it exists before the paths below are built from it.
    TempDir root;
    QString program = path(root, "bin");
    QString home = path(root, "home");
    QString templates = path(root, "share/velmora");
    // The templates hold fresh copies of both database files, and the program folder starts empty.
    Folders() {
        QDir().mkpath(program);
        write(templates + "/nd.cfg", "fresh news");
        write(templates + "/cd.cfg", "fresh catalogue");
    }
    shell::DataFolderRequest request(bool programWritable = true) const {
        // The empty second field is the explicit folder, which a case may set later. The probe
        // returns a fixed answer, so results do not depend on the real permissions of the
        // temporary folder.
        return {program, QString(), home, {templates}, [programWritable](const QString&) { return programWritable; }};
    }
};

} // namespace

TEST(DataFolder, IsChosenByWhereTheProgramIsAndWhatItHolds) {
    struct Case {
        const char* name;
        bool programHoldsNews;
        bool programWritable;
        const char* explicitDir; // under the root; nullptr for none
        const char* expected;    // under the root
        bool portable;
        QStringList laid;
        bool notice;
    };
    // For example, a read-only copy that holds news falls back to home/velmora, lays both files
    // there and sets a notice. A writable copy with news stays portable in bin and lays nothing.
    const Case cases[] = {
        {"a copy in a writable folder of its own", true, true, nullptr, "bin", true, {}, false},
        {"an installed copy", false, false, nullptr, "home/velmora", false, {"nd.cfg", "cd.cfg"}, false},
        {"a build folder without databases", false, true, nullptr, "home/velmora", false, {"nd.cfg", "cd.cfg"}, false},
        {"a copy in a read-only folder", true, false, nullptr, "home/velmora", false, {"nd.cfg", "cd.cfg"}, true},
        {"a folder given explicitly",
         true,
         true,
         "elsewhere/data",
         "elsewhere/data",
         false,
         {"nd.cfg", "cd.cfg"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets fresh folders, so no case sees files left by another.
        Folders f;
        if (c.programHoldsNews)
            write(f.program + "/nd.cfg", "the user's news");
        shell::DataFolderRequest request = f.request(c.programWritable);
        if (c.explicitDir)
            request.explicitDir = path(f.root, c.explicitDir);
        const shell::DataFolder chosen = shell::ChooseDataFolder(request);
        EXPECT_EQ(chosen.path, path(f.root, c.expected));
        EXPECT_EQ(chosen.portable, c.portable);
        EXPECT_EQ(chosen.laid, c.laid);
        EXPECT_EQ(!chosen.notice.isEmpty(), c.notice) << chosen.notice.toStdString();
        // Every laid file must be writable where it lands, even though it was copied from
        // read-only places.
        for (const QString& file : chosen.laid)
            EXPECT_TRUE(QFileInfo(chosen.path + "/" + file).isWritable()) << file.toStdString();
    }
}

TEST(DataFolder, NeverOverwritesTheUsersFiles) {
    Folders f;
    // The user's own nd.cfg already exists in the home data folder, so only the missing cd.cfg is
    // laid.
    write(f.home + "/velmora/nd.cfg", "the user's news");
    const shell::DataFolder chosen = shell::ChooseDataFolder(f.request(false));
    EXPECT_EQ(chosen.laid, QStringList{"cd.cfg"});
    EXPECT_EQ(read(f.home + "/velmora/nd.cfg"), "the user's news");
    EXPECT_EQ(read(f.home + "/velmora/cd.cfg"), "fresh catalogue");
    // Both files now exist, so the same call lays nothing.
    EXPECT_TRUE(shell::ChooseDataFolder(f.request(false)).laid.isEmpty()) << "a second start lays nothing";
}

// An empty file holds nothing and is laid again; one whose write-ahead log holds its
// content is the user's.
TEST(DataFolder, AnEmptyDatabaseFileIsLaidAgainUnlessItsLogHoldsIt) {
    Folders f;
    // nd.cfg is empty with no log and is replaced from the templates. cd.cfg is also empty, but
    // its non-empty write-ahead log marks it as the user's, so it stays untouched.
    write(f.home + "/velmora/nd.cfg", "");
    write(f.home + "/velmora/cd.cfg", "");
    write(f.home + "/velmora/cd.cfg-wal", "the catalogue's pages");
    const shell::DataFolder chosen = shell::ChooseDataFolder(f.request(false));
    EXPECT_EQ(chosen.laid, QStringList{"nd.cfg"});
    EXPECT_FALSE(chosen.failed);
    EXPECT_EQ(read(f.home + "/velmora/nd.cfg"), "fresh news");
    EXPECT_EQ(read(f.home + "/velmora/cd.cfg"), "");
    EXPECT_EQ(read(f.home + "/velmora/cd.cfg-wal"), "the catalogue's pages");
}

// A copy whose folder cannot be written keeps its news: the files there, with the
// write-ahead log that holds part of them, are the ones carried to the user's folder.
TEST(DataFolder, AReadOnlyCopyCarriesItsNewsOverAndSaysWhere) {
    Folders f;
    // The program folder is not writable, but it holds news and its log, and both must arrive
    // unchanged in the chosen folder.
    write(f.program + "/nd.cfg", "the user's news");
    write(f.program + "/nd.cfg-wal", "the latest pages");
    const shell::DataFolder chosen = shell::ChooseDataFolder(f.request(false));
    EXPECT_EQ(read(chosen.path + "/nd.cfg"), "the user's news");
    EXPECT_EQ(read(chosen.path + "/nd.cfg-wal"), "the latest pages");
    EXPECT_EQ(read(chosen.path + "/cd.cfg"), "fresh catalogue") << "what the copy lacks comes from the templates";
    // The notice names both folders in the platform's separators, and it is only news, so failed
    // stays false.
    EXPECT_TRUE(chosen.notice.contains(QDir::toNativeSeparators(f.program))) << chosen.notice.toStdString();
    EXPECT_TRUE(chosen.notice.contains(QDir::toNativeSeparators(chosen.path))) << chosen.notice.toStdString();
    EXPECT_FALSE(chosen.failed) << "only news for the user";
}

TEST(DataFolder, SaysWhatItCouldNotDo) {
    struct Case {
        const char* name;
        std::function<void(Folders&)> arrange;
        const char* said;
    };
    // The first case removes the templates, so nothing can be laid. The second puts a plain file
    // where the data folder must be created.
    const Case cases[] = {
        {"no templates", [](Folders& f) { QDir(f.templates).removeRecursively(); }, "找不到新的 nd.cfg"},
        {"a file where the data folder should be", [](Folders& f) { write(f.home + "/velmora", "a file"); },
         "无法建立数据文件夹"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folders f;
        c.arrange(f);
        const shell::DataFolder chosen = shell::ChooseDataFolder(f.request(false));
        EXPECT_TRUE(chosen.notice.contains(QString::fromUtf8(c.said))) << chosen.notice.toStdString();
        // Each failure sets failed and lays nothing, besides being named in the notice.
        EXPECT_TRUE(chosen.failed) << "an unattended start fails on it";
        EXPECT_TRUE(chosen.laid.isEmpty());
    }
}

TEST(DataFolder, WritabilityIsTriedNotGuessed) {
    Folders f;
    // CanWriteIn really writes in the folder, so a folder that does not exist is false rather than
    // guessed.
    EXPECT_TRUE(shell::CanWriteIn(f.program));
    EXPECT_FALSE(shell::CanWriteIn(path(f.root, "no/such/folder")));
    // Hidden entries are listed too, so a leftover hidden probe file would fail the check.
    EXPECT_EQ(QDir(f.program).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList())
        << "the probe leaves nothing behind";
}

// An installed copy (its modules in the library folder) is never updated by itself;
// a copy with its modules beside it is.
TEST(ProgramLayout, FindsModulesBesideTheProgramOrInItsLibraryFolder) {
    TempDir root;
    // The installed module folder is derived from the program folder; the next assertion confirms
    // it lies under the temporary root, so writing there stays inside the test.
    const shell::ProgramLayout layout{path(root, "bin")};
    const QString beside = path(root, "bin/velmora-article.so");
    const QString installed = layout.installedModuleDir() + "/velmora-article.so";
    ASSERT_TRUE(installed.startsWith(path(root))) << installed.toStdString();
    // Precedence traced: with no module anywhere the path beside the program is returned; with
    // only the installed module that one wins and the copy counts as package managed; once a
    // module sits beside the program it comes first again.
    EXPECT_EQ(layout.modulePath("velmora-article.so"), beside) << "found nowhere: named beside the program";
    EXPECT_FALSE(layout.packageManaged());
    write(installed, "module");
    EXPECT_EQ(layout.modulePath("velmora-article.so"), installed);
    EXPECT_TRUE(layout.packageManaged());
    write(beside, "module");
    EXPECT_EQ(layout.modulePath("velmora-article.so"), beside) << "a copy's own module comes first";
    EXPECT_FALSE(layout.packageManaged());
}

TEST(ProgramLayout, OnlyACopyUnderUsrIsThePackageManagers) {
    // Only folders under /usr count, and /usr/local does not. /usr/../home is judged by where it
    // really leads, and /usrx is not taken as a /usr prefix.
    const std::pair<const char*, bool> cases[] = {
        {"/usr/bin", true},
        {"/usr/lib/velmora", true},
        {"/usr/local/bin", false},
        {"/usr/local", false},
        {"/opt/velmora", false},
        {"/home/u/velmora/build/bin", false},
        {"/usr/../home/u/bin", false},
        {"/usrx/bin", false},
    };
    for (const auto& [folder, managed] : cases)
        EXPECT_EQ(shell::IsPackageManagedFolder(QString::fromLatin1(folder)), managed) << folder;
}

TEST(CommandLine, ReadsItsOwnOptionsAndLeavesTheRest) {
    struct Case {
        QStringList arguments;
        QString dataDir;
        bool quit;
        bool help;
        bool error;
    };
    // A missing or empty --data-dir value is an error. The --data-dir=value form keeps spaces.
    // Qt's own options such as -platform are left alone. Everything after --webEngineArgs belongs
    // to the web engine, not to the program.
    const Case cases[] = {
        {{"velmora"}, "", false, false, false},
        {{"velmora", "--data-dir", "/d", "--quit-after-start"}, "/d", true, false, false},
        {{"velmora", "--data-dir=/d e"}, "/d e", false, false, false},
        {{"velmora", "--data-dir"}, "", false, false, true},
        {{"velmora", "--data-dir="}, "", false, false, true},
        {{"velmora", "-platform", "offscreen", "--help"}, "", false, true, false},
        {{"velmora", "--webEngineArgs", "--data-dir", "/not-ours"}, "", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const shell::CommandLine line = shell::ParseCommandLine(c.arguments);
        EXPECT_EQ(line.dataDir, c.dataDir);
        EXPECT_EQ(line.quitAfterStart, c.quit);
        EXPECT_EQ(line.help, c.help);
        EXPECT_EQ(!line.error.isEmpty(), c.error);
    }
}
