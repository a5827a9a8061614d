/*
 * Tests the updater's package handling: CheckListing on real tar listings, planning and applying
 * an install from an unpacked archive, recovery after a cut install, journal lines, and the
 * make-update packer. Packages come from MakeTarGz and are listed by tar the way the updater runs
 * it. SetFileChangeFilterForTests sees every change an install makes and can refuse it or throw;
 * it is reset after each use.
 */
#include "update/package_check.h"
#include "update_fixture.h"

#include <QDateTime>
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
    // LC_ALL=C keeps tar's columns and dates independent of the user's locale.
    env.insert("LC_ALL", "C");
    tar.setProcessEnvironment(env);
    // -v gives the long form with type and size. -P keeps leading slashes and .. parts as stored.
    // --numeric-owner prints ids, and escape quoting turns odd bytes in names into backslash
    // escapes.
    tar.start("tar", {"-tzvPf", dir.filePath("p.tar.gz"), "--numeric-owner", "--quoting-style=escape"});
    tar.waitForFinished();
    return tar.readAllStandardOutput();
}

QByteArray Listed(const Files& files, const QStringList& extraArgs = {},
                  const std::function<void(const QDir&)>& shape = {}) {
    return ListingOf(MakeTarGz(files, extraArgs, shape));
}

QStringList Renamed(const char* from, const char* to) {
    // Makes tar store ./from under the name to, with -P allowing absolute or .. names. For
    // example, Renamed("evil", "../evil") stores ./evil as ../evil.
    return {"-P", QString("--transform=s,^\\./%1$,%2,").arg(from, to)};
}

// The user's data files a package must not carry, refused below in any folder, in other letter
// case and with a -wal suffix.
const QStringList kUserFiles{"nd.cfg", "cd.cfg"};
const Files kProgram{{"velmora", "program"}, {"velmora.so", "extension"}, {"res/strings.txt", "strings"}};

} // namespace

TEST(PackageListing, AProgramFolderIsAcceptedWithItsFilesAndFolders) {
    const update::Listing listing = update::CheckListing(
        ListingOf(MakeTarGz(With(kProgram, {{"res/名字 with spaces.txt", "x"}}))), "velmora", kUserFiles);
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
    // Renames smuggle in .. parts or absolute paths. The shape callbacks add links or a fifo to
    // the folder before packing, and the remaining cases carry user data or the kept-aside folder,
    // or lack the velmora file. Each rejected listing keeps no entries, only a problem containing
    // the reason.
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
        const update::Listing listing = update::CheckListing(c.listing, "velmora", kUserFiles);
        EXPECT_TRUE(listing.entries.empty()) << c.what;
        EXPECT_TRUE(listing.problem.contains(QString::fromUtf8(c.reason)))
            << c.what << ": " << listing.problem.toStdString();
    }
}

std::string Native(const QString& path) { return QFile::encodeName(path).toStdString(); }

class Installing : public UpdateFixture {
protected:
    // Clears the filter before the fixture's teardown, so a failed test cannot leave it refusing
    // changes.
    void TearDown() override {
        update::SetFileChangeFilterForTests({});
        UpdateFixture::TearDown();
    }
    // Unpacks a package the way the updater does and plans its install. Without
    // folder entries it is as if the package named only its files, as tar does
    // when given file names.
    update::InstallPlan plan(const Files& files, bool folderEntries = true) {
        const QByteArray package = MakeTarGz(files);
        update::Listing listing = update::CheckListing(ListingOf(package), "velmora", kUserFiles);
        // Without folder entries, PlanInstall must work out the folders a file needs from its path
        // alone.
        if (!folderEntries)
            std::erase_if(listing.entries, [](const update::PackageEntry& e) { return e.directory; });
        EXPECT_EQ(listing.problem, "");
        // Emptied and recreated so files from an earlier call do not stay in the stage.
        QDir(stage()).removeRecursively();
        QDir().mkpath(stage());
        WriteFiles(tmp.path(), {{"p.tar.gz", package}});
        RunOrFail("tar", {"-xzf", tmp.filePath("p.tar.gz"), "-C", stage()});
        EXPECT_EQ(update::CheckStaged(stage(), listing.entries), "");
        return update::PlanInstall(Native(appDir), Native(stage()), update::ToPlanned(listing.entries));
    }
    update::InstallOutcome::Result install(const Files& files, bool folderEntries = true) {
        const update::InstallPlan p = plan(files, folderEntries);
        EXPECT_EQ(p.problem, update::InstallPlan::Problem::None) << p.path;
        return update::ApplyInstall(Native(appDir), Native(stage()), p.steps).result;
    }
    QString stage() const { return tmp.filePath("stage"); }
    std::string app() const { return Native(appDir); }
};

using Result = update::InstallOutcome::Result;

TEST_F(Installing, ReplacesByRenameKeepsTheOldAsideAndRollsBack) {
    const Files before = Snapshot(appDir);
    // Each pass ends by rolling back to the starting folder, so the second pass installs over the
    // same old files.
    for (const bool folderEntries : {true, false}) {
        ASSERT_EQ(install(newFiles(), folderEntries), Result::Installed) << folderEntries;
        const Files after = programFiles();
        for (const auto& [path, bytes] : newFiles())
            EXPECT_EQ(after.at(path), bytes) << path.toStdString();
        // Each replaced file is kept under files/ with its own path, e.g. files/velmora for
        // velmora.
        const Files kept = Snapshot(QDir(appDir).filePath(update::kKeptFolder));
        for (const auto& [path, bytes] : oldFiles())
            EXPECT_EQ(kept.at("files/" + path), bytes) << path.toStdString();
        EXPECT_EQ(update::ReadPending(app()), update::Pending::Installed);

        ASSERT_TRUE(update::RollBack(app()).cleared);
        EXPECT_EQ(Snapshot(appDir), before) << "the added files and folders go, the old ones come back";
        EXPECT_FALSE(QDir(appDir).exists("res/icons"));
    }
}

TEST_F(Installing, AKillAtAnyStepLeavesARunnableProgramAndIsUndoneAtTheNextStart) {
    const Files before = Snapshot(appDir);
    // A change that throws stops the install where it stands, with none of its own
    // clean-up run: what a kill or a power cut at that moment leaves on disk.
    struct Killed {};
    // killAt picks the change that throws: 0 cuts the first change, 1 the second, and so on. The
    // loop ends when a pass gets through every change.
    for (int killAt = 0;; ++killAt) {
        const update::InstallPlan p = plan(newFiles());
        int changes = 0;
        QStringList seen;
        update::SetFileChangeFilterForTests([&](std::string_view change, const std::string& path) {
            seen << QString::fromStdString(std::string(change) + " " + path);
            if (changes++ == killAt)
                throw Killed{};
            return true;
        });
        bool killed = false;
        try {
            update::ApplyInstall(app(), Native(stage()), p.steps);
        } catch (const Killed&) {
            killed = true;
        }
        update::SetFileChangeFilterForTests({});
        if (!killed) {
            // More than five cuts means the plan made at least six changes, each of them cut once.
            EXPECT_GT(killAt, 5) << "every step was cut once";
            break;
        }
        const Files now = programFiles();
        // At every cut each program file must exist and be wholly old or wholly new.
        for (const char* program : {"velmora", "velmora.so", "res/strings.txt"}) {
            ASSERT_TRUE(now.contains(program)) << "killed at " << seen.last().toStdString() << ": no " << program;
            EXPECT_TRUE(now.at(program) == oldFiles().at(program) || now.at(program) == newFiles().at(program))
                << "killed at " << seen.last().toStdString() << ": " << program << " is neither version";
        }
        // RecoverAtStart acts as the next start and must bring back exactly the folder from before
        // the install.
        const update::Recovery r = update::RecoverAtStart(app());
        EXPECT_NE(r, update::Recovery::RollBackFailed) << seen.last().toStdString();
        EXPECT_EQ(Snapshot(appDir), before) << "killed at " << seen.last().toStdString();
    }
}

TEST_F(Installing, RecoveryRestartsOnlyWhenAFileWasReallyPutBack) {
    struct Case {
        const char* what;
        std::function<void()> shape; ///< after an install, before the next start
        const char* deny;            ///< a change the file system refuses during recovery
        bool restart;
        update::Pending left;
    };
    // Each case leaves the folder after a real install in some state and names one change that is
    // refused during recovery. restart is what recoverIfNeeded must return, and left is the
    // pending state it must leave behind.
    const Case cases[] = {
        {"a start tried and never confirmed", [&] { update::WritePending(app(), update::Pending::Started); }, "", true,
         update::Pending::None},
        {"the state cannot be cleared", [&] { update::WritePending(app(), update::Pending::Started); }, "state", false,
         update::Pending::Started},
        {"a file cannot be put back", [&] { update::WritePending(app(), update::Pending::Started); }, "restore", false,
         update::Pending::Started},
        {"cut before any file changed",
         [&] {
             // Undoes the install, then writes a one-step journal and the Installing state, as if
             // cut before any file moved. Recovery has nothing to put back, so it does not
             // restart.
             update::RollBack(app());
             WriteFiles(QDir(appDir).filePath(update::kKeptFolder), {{"journal", "replace velmora\n"}});
             update::WritePending(app(), update::Pending::Installing);
         },
         "", false, update::Pending::None},
    };
    for (const Case& c : cases) {
        QDir(appDir).removeRecursively();
        WriteFiles(appDir, With(oldFiles(), userData()));
        ASSERT_EQ(install(newFiles()), Result::Installed) << c.what;
        c.shape();
        update::SetFileChangeFilterForTests(
            [&](std::string_view change, const std::string&) { return change != c.deny; });
        EXPECT_EQ(update::Updater::recoverIfNeeded(appDir), c.restart) << c.what;
        // Even when the state stays Started because clearing it was refused, the second call must
        // not restart.
        EXPECT_EQ(update::Updater::recoverIfNeeded(appDir), false) << c.what << ": never twice in a row";
        update::SetFileChangeFilterForTests({});
        EXPECT_EQ(update::ReadPending(app()), c.left) << c.what;
    }
}

TEST_F(Installing, ANewerPackageReplacesAnUnconfirmedInstallFromTheVersionKnownToRun) {
    // 1.3 stays unconfirmed, so the next install must undo it first; the kept-aside copy is then
    // 1.2.
    ASSERT_EQ(install(newFiles()), Result::Installed);
    ASSERT_EQ(install({{"velmora", "program 1.4"}}), Result::Installed);
    EXPECT_EQ(programFiles().at("velmora"), "program 1.4");
    EXPECT_EQ(programFiles().at("velmora.so"), "old extension") << "1.3's files were undone first";
    EXPECT_FALSE(programFiles().contains("res/icons/added.svg"));
    // Rolling back 1.4 returns to 1.2, not to the unconfirmed 1.3.
    ASSERT_TRUE(update::RollBack(app()).cleared);
    EXPECT_EQ(programFiles().at("velmora"), "old program 1.2");
}

TEST_F(Installing, RefusesBeforeChangingAnythingWhenTheFolderDoesNotFitThePackage) {
    QTemporaryDir outside;
    using P = update::InstallPlan::Problem;
    // Each case gives a path the package needs the wrong kind: a file for res, a folder for
    // velmora.so, or res as a link to a folder outside. The plan must name the problem and the
    // path, carry no steps, and leave both folders untouched.
    const std::tuple<const char*, std::function<void()>, P, const char*> cases[] = {
        {"a file where the package has a folder",
         [&] {
             QDir(QDir(appDir).filePath("res")).removeRecursively();
             WriteFiles(appDir, {{"res", "a file"}});
         },
         P::NotAFolder, "res"},
        {"a folder where the package has a file",
         [&] {
             QFile::remove(QDir(appDir).filePath("velmora.so"));
             QDir(appDir).mkpath("velmora.so");
         },
         P::IsAFolder, "velmora.so"},
        {"a folder that links elsewhere",
         [&] {
             QDir(QDir(appDir).filePath("res")).removeRecursively();
             QFile::link(outside.path(), QDir(appDir).filePath("res"));
         },
         P::NotAFolder, "res"},
    };
    for (const bool folderEntries : {true, false})
        for (const auto& [what, shape, problem, path] : cases) {
            QDir(appDir).removeRecursively();
            WriteFiles(appDir, With(oldFiles(), userData()));
            shape();
            const Files before = Snapshot(appDir);
            const update::InstallPlan p = plan(newFiles(), folderEntries);
            EXPECT_EQ(p.problem, problem) << what;
            EXPECT_EQ(p.path, path) << what;
            EXPECT_TRUE(p.steps.empty()) << what;
            EXPECT_EQ(Snapshot(appDir), before) << what;
            EXPECT_TRUE(Snapshot(outside.path()).empty()) << what << ": nothing is written outside the folder";
        }
}

TEST(InstallJournal, StepsReadBackAsWrittenAndDamagedLinesAreRefused) {
    using K = update::JournalStep::Kind;
    // format and parse must round-trip each kind, including a path with spaces and non-ASCII
    // characters.
    for (const update::JournalStep& step :
         {update::JournalStep{K::Folder, "res/icons"}, update::JournalStep{K::Add, "res/名字 with spaces.txt"},
          update::JournalStep{K::Replace, "velmora"}})
        EXPECT_EQ(update::JournalStep::parse(step.format()), step) << step.format();
    // Refused cases: a missing or empty path, an unknown kind, absolute paths, .. parts, empty or
    // . parts, the .update-old and .update-tmp folders, and control characters.
    for (const char* damaged : {"replace", "replace ", "move velmora", "replace /etc/passwd", "add ../outside",
                                "add res/../../outside", "add res//x", "add ./velmora", "dir .update-old/files",
                                "replace .update-tmp/stage/velmora", "add a\tb", "add x\x01y"}) {
        EXPECT_EQ(update::JournalStep::parse(damaged), std::nullopt) << damaged;
    }
}

TEST(PublishedPackage, TheSameFilesPackToTheSameBytesAndPassTheListingCheck) {
    const Files program = With(kProgram, {{"res/icons/a.svg", "<svg/>"}});
    QTemporaryDir dir;
    // Writes the same files into a new folder and sets every file's modification time. It then
    // packs the folder with make-update, passing the fixed last argument 1700000000.
    auto pack = [&](const QString& name, QDateTime fileTime) {
        const QString folder = dir.filePath(name);
        WriteFiles(folder, program);
        for (const auto& [path, bytes] : program) {
            QFile f(QDir(folder).filePath(path));
            f.open(QIODevice::ReadWrite);
            f.setFileTime(fileTime, QFileDevice::FileModificationTime);
        }
        RunOrFail("bash",
                  {VELMORA_SOURCE_DIR "/tools/make-update", "--pack", folder, folder + ".tar.gz", "1700000000"});
        QFile f(folder + ".tar.gz");
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    };
    const QByteArray first = pack("a", QDateTime::currentDateTime());
    // Another name and file times three days earlier must still give identical archive bytes.
    const QByteArray again = pack("b", QDateTime::currentDateTime().addDays(-3));
    EXPECT_EQ(first, again) << "copies of one build made at other times";
    const update::Listing listing = update::CheckListing(ListingOf(first), "velmora", kUserFiles);
    EXPECT_EQ(listing.problem, "");
    // Four files plus the folders res and res/icons.
    EXPECT_EQ(listing.entries.size(), 6u);
}
