/*
 * Starts the built launcher in a program folder where ApplyInstall has just put a new version over
 * an old one, then reads back which version ran. Each program is a shell script that appends old
 * or new to $RUN_LOG. The launcher must keep a new version that removes the kept-aside folder. It
 * must roll back, once only, a version that exits, crashes or cannot load.
 */
#include "update/install_journal.h"
#include "update_fixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

using namespace velmora;
using namespace velmora::test;

namespace {

// Converts to the local 8-bit file-name encoding the install functions take.
std::string Native(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Programs that stand for a version: each notes that it ran in $RUN_LOG.
QByteArray Script(const QByteArray& body) { return "#!/bin/sh\n" + body + "\n"; }
const QByteArray kOld = Script("echo old >> \"$RUN_LOG\"");
// What the program does once its main window shows.
const QByteArray kConfirm = "rm -f \"$(dirname \"$0\")/.update-old/state\"; rm -rf \"$(dirname \"$0\")/.update-old\"";

} // namespace

/// A program folder with the launcher as `velmora` beside an old program, and a
/// new program installed over it and waiting for its first start.
class Launching : public UpdateFixture {
protected:
    void installNew(const QByteArray& program) {
        // The folder is rebuilt from scratch, so cases in one test do not see each other's
        // leftovers.
        QDir(appDir).removeRecursively();
        WriteFiles(appDir, With(userData(), {{"velmora-bin", kOld}, {"velmora.so", "old extension"}}));
        QFile::copy(VELMORA_LAUNCHER_PATH, QDir(appDir).filePath("velmora"));
        const QString stage = tmp.filePath("stage");
        QDir(stage).removeRecursively();
        WriteFiles(stage, {{"velmora-bin", program}, {"velmora.so", "new extension"}});
        // Both scripts must be executable: the new one is tried first, and the old one is what the
        // launcher falls back to.
        for (const QString& dir : {appDir, stage})
            QFile::setPermissions(QDir(dir).filePath("velmora-bin"), QFile::ReadOwner | QFile::WriteOwner |
                                                                         QFile::ExeOwner | QFile::ReadOther |
                                                                         QFile::ExeOther);
        const update::InstallPlan plan =
            update::PlanInstall(Native(appDir), Native(stage), {{"velmora-bin", false}, {"velmora.so", false}});
        ASSERT_EQ(update::ApplyInstall(Native(appDir), Native(stage), plan.steps).result,
                  update::InstallOutcome::Result::Installed);
        // Cleared so the log shows only the runs that follow.
        QFile::remove(log());
    }
    QProcess* start() {
        auto* p = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("RUN_LOG", log());
        // Removed so a value inherited from the test's own environment cannot change how the
        // launcher starts.
        env.remove(update::kLaunchedVariable);
        p->setProcessEnvironment(env);
        p->start(QDir(appDir).filePath("velmora"), {});
        EXPECT_TRUE(p->waitForStarted());
        return p;
    }
    void run() {
        std::unique_ptr<QProcess> p(start());
        EXPECT_TRUE(p->waitForFinished(20000));
    }
    QString log() const { return tmp.filePath("run.log"); }
    // A missing log reads as empty, meaning nothing ran.
    QByteArray ran() const {
        QFile f(log());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    Files programFolder() const {
        Files all = programFiles();
        all.erase("velmora");
        return all;
    }
};

TEST_F(Launching, ANewVersionThatDoesNotStartIsRolledBackWithoutRunningItsCode) {
    const std::pair<const char*, QByteArray> cases[] = {
        {"exits at once", Script("echo new >> \"$RUN_LOG\"; exit 3")},
        {"dies of a signal", Script("echo new >> \"$RUN_LOG\"; kill -SEGV $$")},
        {"cannot even be loaded", "#!/nonexistent/loader\n"},
    };
    for (const auto& [what, program] : cases) {
        installNew(program);
        // The loader case never runs a script body, so only old reaches the log.
        const QByteArray newRan = program.contains("echo new") ? "new\n" : "";
        run();
        // The new version runs once and fails, then the old one is started in the same launch.
        EXPECT_EQ(ran(), newRan + "old\n") << what << ": the old version is started in its place";
        EXPECT_EQ(programFolder(), With(userData(), {{"velmora-bin", kOld}, {"velmora.so", "old extension"}})) << what;
        EXPECT_FALSE(QDir(appDir).exists(update::kKeptFolder)) << what;
        QFile::remove(log());
        run();
        EXPECT_EQ(ran(), "old\n") << what << ": recovered once, not again at every start";
    }
}

TEST_F(Launching, ANewVersionThatConfirmsStays) {
    installNew(Script("echo new >> \"$RUN_LOG\"; " + kConfirm));
    run();
    EXPECT_EQ(ran(), "new\n");
    EXPECT_EQ(programFolder().at("velmora.so"), "new extension");
    EXPECT_FALSE(QDir(appDir).exists(update::kKeptFolder));
    run();
    EXPECT_EQ(ran(), "new\nnew\n");
}

TEST_F(Launching, ASecondCopyStartedDuringTheFirstStartDoesNotRollBackTheUpdate) {
    // The first copy takes a while to show its window, and runs on after that.
    installNew(Script("echo new >> \"$RUN_LOG\"; sleep 0.6; " + kConfirm + "; sleep 0.3"));
    std::unique_ptr<QProcess> first(start());
    QElapsedTimer waited;
    waited.start();
    // Polls for up to 10 s until the first copy has logged, so the second one starts inside the
    // first copy's 0.6 s before it confirms.
    while (!ran().contains("new") && waited.elapsed() < 10000)
        QThread::msleep(10);
    // Started is the state the second copy meets: a new version running but not yet confirmed.
    ASSERT_EQ(update::ReadPending(Native(appDir)), update::Pending::Started);
    std::unique_ptr<QProcess> second(start());
    EXPECT_TRUE(first->waitForFinished(20000));
    EXPECT_TRUE(second->waitForFinished(20000));
    EXPECT_EQ(ran(), "new\nnew\n") << "both copies run the new version";
    EXPECT_EQ(programFolder().at("velmora.so"), "new extension");
    EXPECT_FALSE(QDir(appDir).exists(update::kKeptFolder));
}
