#include "update/package.h"
#include "update_fixture.h"

#include <QFile>
#include <QProcess>

#include <unistd.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// The listing exactly as the updater asks tar for it.
QByteArray ListingOf(const QByteArray& package) {
    QTemporaryDir dir;
    WriteFiles(dir.path(), {{"p.tar.gz", package}});
    QProcess tar;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "C");
    tar.setProcessEnvironment(env);
    tar.start("tar", {"-tzvPf", dir.filePath("p.tar.gz"), "--numeric-owner", "--quoting-style=escape"});
    tar.waitForFinished();
    return tar.readAllStandardOutput();
}

QByteArray Listed(const Files& files, const QStringList& extraArgs = {},
                  const std::function<void(const QDir&)>& shape = {}) {
    return ListingOf(MakeTarGz(files, extraArgs, shape));
}

QStringList Renamed(const char* from, const char* to) {
    return {"-P", QString("--transform=s,^\\./%1$,%2,").arg(from, to)};
}

const Files kProgram{{"velmora", "program"}, {"velmora.so", "extension"}, {"res/strings.txt", "strings"}};

} // namespace

TEST(PackageListing, AProgramFolderIsAcceptedWithItsFilesAndFolders) {
    const update::Listing listing =
        update::CheckListing(ListingOf(MakeTarGz(With(kProgram, {{"res/名字 with spaces.txt", "x"}}))), "velmora");
    ASSERT_EQ(listing.problem, "");
    QStringList paths;
    for (const auto& e : listing.entries)
        paths << e.path + (e.directory ? "/" : "");
    EXPECT_EQ(paths, QStringList({"res/", "res/strings.txt", "res/名字 with spaces.txt", "velmora", "velmora.so"}));
}

TEST(PackageListing, RefusesAnythingThatCouldWriteElsewhereOrTouchTheUsersData) {
    struct Case {
        const char* what;
        QByteArray listing; ///< as tar prints it
        const char* reason; ///< part of the message
    };
    const Case cases[] = {
        {"a parent folder part", Listed(With(kProgram, {{"evil", "x"}}), Renamed("evil", "../evil")), "..”"},
        {"a parent part inside", Listed(With(kProgram, {{"evil", "x"}}), Renamed("evil", "res/../../evil")), "..”"},
        {"an absolute path", Listed(With(kProgram, {{"evil", "x"}}), Renamed("evil", "/tmp/evil")), "绝对路径"},
        {"a symbolic link", Listed(kProgram, {}, [](const QDir& d) { QFile::link("/etc/passwd", d.filePath("pw")); }),
         "链接"},
        {"a link to a folder", Listed(kProgram, {}, [](const QDir& d) { QFile::link("/tmp", d.filePath("res/tmp")); }),
         "链接"},
        {"a hard link",
         Listed(kProgram, {},
                [](const QDir& d) { ::link(qPrintable(d.filePath("velmora")), qPrintable(d.filePath("again"))); }),
         "链接"},
        {"a fifo", Listed(kProgram, {}, [](const QDir& d) { RunOrFail("mkfifo", {d.filePath("pipe")}); }), "链接"},
        {"the news database", Listed(With(kProgram, {{"nd.cfg", "empty news"}})), "nd.cfg"},
        {"the catalogue in a folder", Listed(With(kProgram, {{"res/cd.cfg", "catalogue"}})), "cd.cfg"},
        {"the news database's log", Listed(With(kProgram, {{"nd.cfg-wal", "log"}})), "nd.cfg-wal"},
        {"the database in other case", Listed(With(kProgram, {{"ND.CFG", "news"}})), "ND.CFG"},
        {"the kept-aside folder", Listed(With(kProgram, {{".update-old/state", "started"}})), ".update-old"},
        {"no executable", Listed({{"velmora.so", "extension"}}), "velmora"},
        {"the executable as a folder", Listed({{"velmora/x", "extension"}}), "velmora"},
        {"not a tar listing", "garbage\n", "garbage"},
    };
    for (const Case& c : cases) {
        const update::Listing listing = update::CheckListing(c.listing, "velmora");
        EXPECT_TRUE(listing.entries.empty()) << c.what;
        EXPECT_TRUE(listing.problem.contains(QString::fromUtf8(c.reason)))
            << c.what << ": " << listing.problem.toStdString();
    }
}

class Installing : public UpdateFixture {
protected:
    // Unpacks a package the way the updater does and installs it. Without folder
    // entries it is as if the package named only its files, as tar does when given
    // file names.
    QString install(const Files& files, bool folderEntries = true) {
        const QByteArray package = MakeTarGz(files);
        update::Listing listing = update::CheckListing(ListingOf(package), "velmora");
        if (!folderEntries)
            std::erase_if(listing.entries, [](const update::PackageEntry& e) { return e.directory; });
        EXPECT_EQ(listing.problem, "");
        const QString stage = tmp.filePath("stage");
        QDir(stage).removeRecursively();
        QDir().mkpath(stage);
        WriteFiles(tmp.path(), {{"p.tar.gz", package}});
        RunOrFail("tar", {"-xzf", tmp.filePath("p.tar.gz"), "-C", stage});
        EXPECT_EQ(update::CheckStaged(stage, listing.entries), "");
        return update::Install(appDir, stage, listing.entries);
    }
};

TEST_F(Installing, ReplacesByRenameKeepsTheOldAsideAndRollsBack) {
    const Files before = Snapshot(appDir);
    for (const bool folderEntries : {true, false}) {
        ASSERT_EQ(install(newFiles(), folderEntries), "") << folderEntries;
        const Files after = programFiles();
        for (const auto& [path, bytes] : newFiles())
            EXPECT_EQ(after.at(path), bytes) << path.toStdString();
        const Files kept = Snapshot(QDir(appDir).filePath(update::kKeptFolder));
        for (const auto& [path, bytes] : oldFiles())
            EXPECT_EQ(kept.at("files/" + path), bytes) << path.toStdString();
        EXPECT_EQ(update::ReadPending(appDir), update::Pending::Installed);

        ASSERT_TRUE(update::RollBack(appDir));
        EXPECT_EQ(Snapshot(appDir), before) << "the added files and folders go, the old ones come back";
        EXPECT_FALSE(QDir(appDir).exists("res/icons"));
    }
}

TEST_F(Installing, AnInstallCutShortIsUndoneFromItsJournal) {
    const Files before = Snapshot(appDir);
    ASSERT_EQ(install(newFiles()), "");
    // As if the power went while velmora was being replaced: it was moved aside,
    // its new file had not arrived, and velmora.so was never touched.
    const QDir app(appDir), kept(app.filePath(update::kKeptFolder));
    ASSERT_TRUE(QFile::remove(app.filePath("velmora.so")));
    ASSERT_TRUE(QFile::rename(kept.filePath("files/velmora.so"), app.filePath("velmora.so")));
    ASSERT_TRUE(QFile::remove(app.filePath("velmora")));
    ASSERT_TRUE(update::WritePending(appDir, update::Pending::Installing));

    EXPECT_TRUE(update::Updater::recoverIfNeeded(appDir));
    EXPECT_EQ(Snapshot(appDir), before);
}

TEST_F(Installing, ANewerPackageReplacesAnUnconfirmedInstallFromTheVersionKnownToRun) {
    ASSERT_EQ(install(newFiles()), "");
    ASSERT_EQ(install({{"velmora", "program 1.4"}}), "");
    EXPECT_EQ(programFiles().at("velmora"), "program 1.4");
    EXPECT_EQ(programFiles().at("velmora.so"), "old extension") << "1.3's files were undone first";
    EXPECT_FALSE(programFiles().contains("res/icons/added.svg"));
    ASSERT_TRUE(update::RollBack(appDir));
    EXPECT_EQ(programFiles().at("velmora"), "old program 1.2");
}

TEST_F(Installing, RefusesBeforeChangingAnythingWhenTheFolderDoesNotFitThePackage) {
    QTemporaryDir outside;
    const std::tuple<const char*, std::function<void()>, const char*> cases[] = {
        {"a file where the package has a folder",
         [&] {
             QDir(QDir(appDir).filePath("res")).removeRecursively();
             WriteFiles(appDir, {{"res", "a file"}});
         },
         "res"},
        {"a folder where the package has a file",
         [&] {
             QFile::remove(QDir(appDir).filePath("velmora.so"));
             QDir(appDir).mkpath("velmora.so");
         },
         "velmora.so"},
        {"a folder that links elsewhere",
         [&] {
             QDir(QDir(appDir).filePath("res")).removeRecursively();
             QFile::link(outside.path(), QDir(appDir).filePath("res"));
         },
         "res"},
    };
    for (const bool folderEntries : {true, false})
        for (const auto& [what, shape, reason] : cases) {
            QDir(appDir).removeRecursively();
            WriteFiles(appDir, With(oldFiles(), userData()));
            shape();
            const Files before = Snapshot(appDir);
            const QString problem = install(newFiles(), folderEntries);
            EXPECT_TRUE(problem.contains(reason)) << what << ": " << problem.toStdString();
            EXPECT_EQ(Snapshot(appDir), before) << what;
            EXPECT_TRUE(Snapshot(outside.path()).empty()) << what << ": nothing is written outside the folder";
        }
}
