/*
 * Tests the single-instance guard by running a separate probe program against a data folder and
 * reading the lines it prints. A second start for the same folder passes its file and activation
 * token to the first copy and exits with code 0. A killed holder's lock is taken over, and a
 * holder that never answers makes the second start give up with exit code 1. The guard's name
 * depends on the folder itself, not on how its path is spelled. The last test checks which
 * command-line argument is taken as the file to open.
 */
#include "shell/single_instance.h"
#include "support/event_wait.h"
#include "support/news_fixture.h"

#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// One copy of the probe program, its output read line by line.
class Probe {
public:
    // Starts the probe with the data folder as its first argument and any extra arguments after
    // it. A non-empty token is put into XDG_ACTIVATION_TOKEN; an empty one leaves the inherited
    // environment as it is. stderr is forwarded, so the probe's diagnostics reach the test output
    // while stdout stays readable line by line.
    Probe(const std::string& dataDir, const QStringList& more = {}, const QByteArray& token = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!token.isEmpty())
            env.insert("XDG_ACTIVATION_TOKEN", QString::fromUtf8(token));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(VELMORA_INSTANCE_PROBE), QStringList{QString::fromStdString(dataDir)} + more);
    }
    ~Probe() {
        // A probe still running is killed, so that a failed assertion does not leave a process
        // holding the folder for the tests after it.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    /// The next line it prints; "" when none comes within the time.
    QString line(int timeoutMs = 10000) {
        // Stops waiting as soon as the process has ended, so a probe that exits without printing
        // does not cost the full timeout.
        waitFor([&] { return process.canReadLine() || process.state() == QProcess::NotRunning; }, timeoutMs);
        // trimmed drops the line ending, so callers compare against bare words such as "first".
        return process.canReadLine() ? QString::fromUtf8(process.readLine()).trimmed() : QString();
    }
    QProcess process;
};

TEST(SingleInstance, ASecondStartHandsOverToTheFirstAndEnds) {
    TempDir dir;
    Probe first(dir.path().string());
    ASSERT_EQ(first.line(), "first");

    Probe second(dir.path().string(), {"page.html"}, "token-42");
    // The second probe has to end by itself. Its line is read only after that, from output already
    // buffered.
    ASSERT_TRUE(second.process.waitForFinished(10000));
    EXPECT_EQ(second.line(), "handed over");
    EXPECT_EQ(second.process.exitCode(), 0);
    // The first copy reports the activation before the file, so the two lines are read in that
    // order.
    EXPECT_EQ(first.line(), "activate token-42");
    EXPECT_EQ(first.line(), "open " + QDir::current().absoluteFilePath("page.html"))
        << "a relative path is the second start's, made absolute";

    // Without a file: only the window comes to the front.
    Probe third(dir.path().string());
    ASSERT_TRUE(third.process.waitForFinished(10000));
    EXPECT_EQ(first.line(), "activate");
    // The short 500 ms wait checks that no "open" line follows a start without a file argument.
    EXPECT_EQ(first.line(500), "");

    // Another data folder is another copy's.
    TempDir other;
    // A different folder has its own lock, so this probe claims it as "first" while the first copy
    // is still running.
    Probe elsewhere(other.path().string());
    EXPECT_EQ(elsewhere.line(), "first");
}

TEST(SingleInstance, ACopyThatDiedLeavesTheFolderFree) {
    TempDir dir;
    {
        // The scope ends with the probe already killed, so its destructor has nothing left to
        // stop.
        Probe crashed(dir.path().string());
        ASSERT_EQ(crashed.line(), "first");
        crashed.process.kill();
        crashed.process.waitForFinished(5000);
    }
    // The lock file outlives the killed process. The next start must claim the folder in spite of
    // it.
    ASSERT_TRUE(std::filesystem::exists(dir.file("velmora.lock")));
    Probe next(dir.path().string());
    EXPECT_EQ(next.line(), "first") << "the dead copy's lock and socket are taken over";
}

TEST(SingleInstance, ACopyThatDoesNotAnswerIsNotWaitedForever) {
    TempDir dir;
    // The test process itself holds the folder. Its event loop never runs here, so a request sent
    // to it is never read.
    shell::SingleInstance holder(QString::fromStdString(dir.path().string()));
    ASSERT_TRUE(holder.claim());
    // This process holds the folder but its event loop does not run: the request
    // is never answered.
    Probe second(dir.path().string());
    // The 15 s limit gives the probe time to hit its own give-up timeout and exit.
    ASSERT_TRUE(second.process.waitForFinished(15000));
    EXPECT_EQ(second.line(), "no answer");
    EXPECT_EQ(second.process.exitCode(), 1);
}

TEST(SingleInstance, TheNameFollowsTheFolderNotItsSpelling) {
    TempDir dir;
    const QString path = QString::fromStdString(dir.path().string());
    // Appending "/./" names the same folder, so the server name must be the same.
    EXPECT_EQ(shell::SingleInstance::serverName(path), shell::SingleInstance::serverName(path + "/./"));
    TempDir other;
    EXPECT_NE(shell::SingleInstance::serverName(path),
              shell::SingleInstance::serverName(QString::fromStdString(other.path().string())));
}

} // namespace
} // namespace velmora::test

namespace velmora::test {
namespace {

TEST(SingleInstance, TheFileOfACommandLine) {
    struct Case {
        QStringList arguments;
        QString file;
    };
    const Case cases[] = {
        {{"velmora"}, ""},
        {{"velmora", "page.html"}, "page.html"},
        {{"velmora", "--data-dir", "/data", "page.html"}, "page.html"},
        {{"velmora", "--data-dir", "/data"}, ""},
        {{"velmora", "--quit-after-start", "a.html", "b.html"}, "a.html"},
        {{"velmora", "--webEngineArgs", "x.html"}, ""},
    };
    // Options and the value after --data-dir are skipped, and the first remaining argument is the
    // file. --quit-after-start takes no value, so "a.html" is taken. An "x.html" after
    // --webEngineArgs is not taken as the file.
    for (const Case& c : cases)
        EXPECT_EQ(shell::FileArgument(c.arguments), c.file) << c.arguments.join(' ').toStdString();
}

} // namespace
} // namespace velmora::test
