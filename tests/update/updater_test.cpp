/*
 * Tests the updater end to end against local servers. Each test builds a release with the fixture,
 * serves its information file, signature and package under fixed paths, runs a check through
 * makeUpdater and runCheck, and then inspects three things: what the recording prompts showed or
 * asked, which requests reached the server, and what the program folder holds. Updating adds
 * helpers that rebuild the folder from old program files plus user data and that tell whether the
 * new files are in place. Some tests change process-wide state (the file change filter, the file
 * size limit, the SIGXFSZ handler) and put it back before they end.
 */
#include "edge_server.h"
#include "support/event_wait.h"
#include "support/http_server.h"
#include "update/install_journal.h"
#include "update_fixture.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QSignalSpy>

#include <csignal>
#include <set>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// Registers each path of the site map with a 200 response carrying the mapped bytes. The twin
// overload for EdgeServer lets a test change server kind without changing how it publishes the
// site.
void Serve(HttpServer& server, const std::map<std::string, std::string>& site) {
    for (const auto& [path, body] : site)
        server.route(path, {200, body});
}

// EdgeServer routes take the body alone; the package route is registered again later with a
// cut-off length.
void Serve(EdgeServer& server, const std::map<std::string, std::string>& site) {
    for (const auto& [path, body] : site)
        server.route(path, body);
}

// Both overloads turn the server's base address into the QString that makeUpdater expects.
QString Base(const HttpServer& s) { return QString::fromStdString(s.base()); }
QString Base(const EdgeServer& s) { return QString::fromStdString(s.base()); }

// A port on which nothing listens, held so no other test takes it meanwhile.
class ClosedPort {
public:
    // The socket is bound but never listens, so connections to it are refused while the port stays
    // reserved. Port 0 in the value-initialised address lets the system pick a free port, and
    // getsockname reads back which one it chose.
    ClosedPort() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_base = QString("http://127.0.0.1:%1").arg(ntohs(addr.sin_port));
    }
    // Closing the socket on destruction releases the reserved port.
    ~ClosedPort() { ::close(m_fd); }
    QString base() const { return m_base; }

private:
    int m_fd;
    QString m_base;
};

// Random content keeps gzip from shrinking the package, so a package holding 400000 such bytes
// stays large enough for the cut-off, cancel and size-limit tests. For 400000 bytes, fillRange
// writes 100000 quint32 words.
QByteArray RandomBytes(int n) {
    QByteArray out(n, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(out.data()), n / 4);
    return out;
}

// The site serves these paths. Tests count requests to the package path to see whether a download
// was even attempted.
const std::string kInfoPath = "/soft/velmora/update.inf";
const std::string kPackagePath = "/soft/velmora/velmora-1.3.tar.gz";

} // namespace

class Updating : public UpdateFixture {
protected:
    // Loops that run several cases in one folder call this so every case starts from the old
    // version plus user data.
    void resetAppDir() {
        QDir(appDir).removeRecursively();
        WriteFiles(appDir, oldFiles());
        WriteFiles(appDir, userData());
    }
    // True when every new file is present with exactly the new bytes. Files that are not in
    // newFiles(), such as user data, are not looked at.
    bool installed() const {
        const Files now = programFiles();
        for (const auto& [path, bytes] : newFiles())
            if (!now.contains(path) || now.at(path) != bytes)
                return false;
        return true;
    }
};

TEST_F(Updating, NoNewerVersionIsSaidOnlyWhenTheUserAsked) {
    // None of these published versions may count as newer than the running one; 1.1.9 checks that
    // having more parts does not beat 1.2.
    for (const char* published : {"1.2", "1.1.9", "0.9"}) {
        HttpServer server;
        Release r = signedRelease();
        r.version = published;
        Serve(server, site(r));
        auto updater = makeUpdater(Base(server));
        // An automatic check stays silent, while a check the user asked for answers with the
        // up-to-date message.
        runCheck(*updater, false);
        EXPECT_EQ(prompts.said(), 0) << published;
        runCheck(*updater, true);
        EXPECT_EQ(prompts.messages, QStringList{"您使用的已经是最新版本。"}) << published;
        // Cleared so the next published version's checks start with no recorded messages.
        prompts.messages.clear();
    }
}

TEST_F(Updating, ANewerVersionDeclinedDownloadsNothing) {
    HttpServer server;
    Serve(server, site(signedRelease()));
    const Files before = Snapshot(appDir);
    // The first and only question, whether to upgrade, is answered no.
    prompts.answers = {false};
    auto updater = makeUpdater(Base(server));
    runCheck(*updater, false);

    ASSERT_EQ(prompts.questions.size(), 1);
    const auto& q = prompts.questions.first();
    // The question names the product and both the offered and the running version.
    EXPECT_TRUE(q.text.contains("Velmora") && q.text.contains("1.3") && q.text.contains("1.2")) << q.text.toStdString();
    EXPECT_EQ(q.yes, "开始升级");
    EXPECT_EQ(q.no, "以后再说");
    EXPECT_EQ(server.requestCount(kPackagePath), 0);
    EXPECT_EQ(Snapshot(appDir), before);
}

TEST_F(Updating, AnAcceptedVersionIsInstalledAndTheProgramRestarted) {
    HttpServer server;
    Serve(server, site(signedRelease()));
    auto updater = makeUpdater(Base(server));
    runCheck(*updater);

    EXPECT_EQ(prompts.messages, QStringList());
    // Two questions: whether to upgrade, then whether to restart now.
    ASSERT_EQ(prompts.questions.size(), 2);
    EXPECT_EQ(prompts.questions[1].yes, "立即重启");
    EXPECT_EQ(prompts.questions[1].no, "稍后");
    EXPECT_EQ(prompts.progressShown, 2) << "downloading, then checking and installing";
    EXPECT_TRUE(installed());
    // The replaced old files are moved under "files/" inside the kept folder rather than deleted.
    const Files kept = Snapshot(QDir(appDir).filePath(update::kKeptFolder));
    for (const auto& [path, bytes] : oldFiles())
        EXPECT_EQ(kept.at("files/" + path), bytes) << path.toStdString() << " is kept aside";
    EXPECT_FALSE(QDir(appDir).exists(update::kDownloadFolder)) << "the download is cleared away";
    EXPECT_EQ(restarts, QStringList{QDir(appDir).filePath("velmora")});
    EXPECT_TRUE(pages.isEmpty());
}

TEST_F(Updating, AnInstallTheUserPostponesWaitsForTheNextStart) {
    HttpServer server;
    Serve(server, site(signedRelease()));
    // Yes to upgrading, no to restarting, so the install waits for the next start.
    prompts.answers = {true, false};
    auto updater = makeUpdater(Base(server));
    // The running program loads what it still needs from the folder before any
    // file there is replaced, so it never mixes in the new version's module.
    bool oldFilesWhenWarned = false;
    // The signal must come while the folder still holds only the old files and user data.
    QObject::connect(updater.get(), &update::Updater::aboutToReplaceFiles,
                     [&] { oldFilesWhenWarned = programFiles() == With(oldFiles(), userData()); });
    runCheck(*updater);
    EXPECT_TRUE(restarts.isEmpty());
    EXPECT_TRUE(installed());
    EXPECT_TRUE(oldFilesWhenWarned);

    // Still running the old version: the update is not offered again.
    for (const bool manual : {false, true}) {
        prompts = RecordingPrompts();
        runCheck(*updater, manual);
        EXPECT_TRUE(prompts.questions.isEmpty()) << manual;
        EXPECT_EQ(prompts.messages, manual ? QStringList{"Velmora 1.3 版已经安装，重新启动后生效。"} : QStringList())
            << manual;
    }
    // The package was fetched once, by the first check only.
    EXPECT_EQ(server.requestCount(kPackagePath), 1);

    // The new version starts, never gets to its main window, and is started again.
    EXPECT_FALSE(update::Updater::recoverIfNeeded(appDir));
    EXPECT_TRUE(installed()) << "the first start is the new version's to try";
    EXPECT_TRUE(update::Updater::recoverIfNeeded(appDir));
    EXPECT_EQ(programFiles(), With(oldFiles(), userData()));
    EXPECT_FALSE(QDir(appDir).exists(update::kKeptFolder));
    EXPECT_FALSE(update::Updater::recoverIfNeeded(appDir)) << "nothing left to recover";

    // Installed again (by the old version started anew), and this time the main
    // window shows.
    resetAppDir();
    prompts.answers = {true, false};
    updater = makeUpdater(Base(server));
    runCheck(*updater);
    EXPECT_FALSE(update::Updater::recoverIfNeeded(appDir));
    // Confirming the start drops the kept folder, after which recovery finds nothing to do.
    update::Updater::confirmStarted(appDir);
    EXPECT_FALSE(QDir(appDir).exists(update::kKeptFolder));
    EXPECT_FALSE(update::Updater::recoverIfNeeded(appDir));
    EXPECT_TRUE(installed());
}

TEST_F(Updating, ADownloadThatFailsAnyCheckIsDeletedAndNothingInstalled) {
    // Each case spoils one part of an otherwise valid signed release and names a fragment of the
    // refusal message it must cause.
    struct Case {
        const char* what;
        std::function<void(Release&)> spoil;
        const char* said; ///< part of the message
    };
    const Case cases[] = {
        {"tampered after signing",
         [&](Release& r) {
             // A file is planted after signing, so the package no longer matches its signature.
             r.package = MakeTarGz(With(newFiles(), {{"velmora", "a planted program"}}));
         },
         "签名与文件内容不符"},
        {"a signature of another file", [&](Release& r) { r.signature = maker.sign("another file"); },
         "签名与文件内容不符"},
        {"a legacy signature of another file", [&](Release& r) { r.signature = maker.sign("another", false); },
         "签名与文件内容不符"},
        {"signed by another key", [&](Release& r) { r.signature = Signer().sign(r.package); },
         "不是用本程序发行者的密钥"},
        {"signed by a key claiming the maker's id", [&](Release& r) { r.signature = maker.impostor().sign(r.package); },
         "签名与文件内容不符"},
        {"a garbled signature", [&](Release& r) { r.signature = "untrusted comment: x\nnot a signature\n"; },
         "签名文件格式有误"},
        {"signed as an older version", [&](Release& r) { sign(r, "1.1"); }, "为 1.1 版所作，不能证明它是 1.3 版"},
        {"signed as a newer version", [&](Release& r) { sign(r, "1.4"); }, "为 1.4 版所作，不能证明它是 1.3 版"},
        {"signed as the same version written otherwise", [&](Release& r) { sign(r, "1.3.0"); }, "为 1.3.0 版所作"},
        {"signed with minisign's default comment", [&](Release& r) { r.signature = maker.sign(r.package); },
         "没有以规定的格式注明版本"},
        {"signed with the version among other words",
         [&](Release& r) { r.signature = maker.sign(r.package, true, "velmora 1.3 (release)"); },
         "没有以规定的格式注明版本"},
        {"signed without a version", [&](Release& r) { r.signature = maker.sign(r.package, true, "velmora"); },
         "没有以规定的格式注明版本"},
        {"no signature published", [&](Release& r) { r.signature.clear(); }, "velmora-1.3.tar.gz.minisig"},
        {"shorter than announced", [&](Release& r) { r.size = r.package.size() + 1; }, "大小不符"},
        {"longer than announced", [&](Release& r) { r.size = r.package.size() - 1; }, "大小不符"},
        {"another hash announced", [&](Release& r) { r.sha256 = QByteArray(64, '0'); }, "SHA-256"},
        {"holding the news database",
         [&](Release& r) {
             // Even a properly signed package is refused when it holds this file, and the next
             // case shows the same file name is caught in a subfolder as well.
             r = signedRelease(With(newFiles(), {{"nd.cfg", "an empty news database"}}));
         },
         "nd.cfg"},
        {"holding the catalogue deeper down",
         [&](Release& r) {
             r = signedRelease(With(newFiles(), {{"res/cd.cfg", "a catalogue"}}));
         },
         "cd.cfg"},
        {"a path with ..",
         [&](Release& r) {
             // GNU tar's transform renames entry x to a parent-relative or absolute path, and -P
             // keeps that name in the archive as written.
             r.package = MakeTarGz(With(newFiles(), {{"x", "y"}}), {"-P", "--transform=s,^\\./x$,../outside,"});
             sign(r);
         },
         "..”"},
        {"an absolute path",
         [&](Release& r) {
             r.package = MakeTarGz(With(newFiles(), {{"x", "y"}}),
                                   {"-P", "--transform=s,^\\./x$," + tmp.filePath("outside") + ","});
             sign(r);
         },
         "绝对路径"},
        {"a link out of the folder",
         [&](Release& r) {
             // The package holds a symbolic link named "up" that points at the test's temporary
             // folder, outside the program folder.
             r.package = MakeTarGz(newFiles(), {}, [&](const QDir& d) { QFile::link(tmp.path(), d.filePath("up")); });
             sign(r);
         },
         "链接"},
        {"not a tar.gz",
         [&](Release& r) {
             r.package = "signed, but not a package";
             sign(r);
         },
         "无法读取"},
    };
    const Files before = Snapshot(appDir);
    for (const Case& c : cases) {
        HttpServer server;
        Release r = signedRelease();
        c.spoil(r);
        Serve(server, site(r));
        prompts.messages.clear();
        bool goneWhenSaid = false;
        // The folder is snapshotted at the moment the message appears, to prove the download is
        // deleted before the user is told.
        prompts.onMessage = [&](const QString&) { goneWhenSaid = Snapshot(appDir) == before; };
        auto updater = makeUpdater(Base(server));
        runCheck(*updater);
        ASSERT_EQ(prompts.messages.size(), 1) << c.what;
        EXPECT_TRUE(goneWhenSaid) << c.what << ": the download is deleted before the refusal is shown";
        EXPECT_TRUE(prompts.messages.first().contains(QString::fromUtf8(c.said)))
            << c.what << ": " << prompts.messages.first().toStdString();
        EXPECT_EQ(Snapshot(appDir), before) << c.what << ": the folder holds no trace of the download";
        // No case may write through the traversing path, absolute path or link into the temporary
        // folder.
        EXPECT_FALSE(QFile::exists(tmp.filePath("outside"))) << c.what;
        EXPECT_TRUE(restarts.isEmpty()) << c.what;
    }
}

TEST_F(Updating, AnOlderSignedPackageOfferedAsNewerIsRefused) {
    // Signed by the minisign tool itself, the way tools/make-update publishes.
    QTemporaryDir keys;
    const QString pub = keys.filePath("maker.pub"), sec = keys.filePath("maker.key");
    // The real minisign tool generates a key pair, and -W leaves the secret key without a
    // password.
    RunOrFail("minisign", {"-G", "-W", "-p", pub, "-s", sec});
    auto minisigned = [&](const QByteArray& package, const QString& comment) {
        QTemporaryDir dir;
        WriteFiles(dir.path(), {{"pkg.tar.gz", package}});
        // -t sets the trusted comment, the one that carries the version the updater checks.
        RunOrFail("minisign", {"-S", "-s", sec, "-m", dir.filePath("pkg.tar.gz"), "-t", comment});
        return Snapshot(dir.path()).at("pkg.tar.gz.minisig");
    };
    // The public key file's text is what the updater is given as its key.
    const QString key = QString::fromLatin1(Snapshot(keys.path()).at("maker.pub"));

    // The genuine 1.1 package, announced as 1.3.
    Release stale;
    stale.package = MakeTarGz({{"velmora", "program 1.1"}, {"velmora.so", "extension 1.1"}});
    // A genuine signature over the 1.1 package, served where 1.3 is announced, must still be
    // refused.
    stale.signature = minisigned(stale.package, "velmora 1.1");
    const Files before = Snapshot(appDir);
    {
        HttpServer server;
        Serve(server, site(stale));
        auto updater = makeUpdater(Base(server), key);
        runCheck(*updater);
        ASSERT_EQ(prompts.messages.size(), 1);
        EXPECT_TRUE(prompts.messages.first().contains("为 1.1 版所作，不能证明它是 1.3 版"))
            << prompts.messages.first().toStdString();
        EXPECT_EQ(Snapshot(appDir), before) << "nothing installed, nothing left behind";
        EXPECT_TRUE(restarts.isEmpty());
    }

    // The same key's signature for what is announced goes through.
    Release current;
    current.package = MakeTarGz(newFiles());
    current.signature = minisigned(current.package, "velmora 1.3");
    HttpServer server;
    Serve(server, site(current));
    prompts.messages.clear();
    auto updater = makeUpdater(Base(server), key);
    runCheck(*updater);
    EXPECT_EQ(prompts.messages, QStringList());
    EXPECT_TRUE(installed());
    EXPECT_EQ(restarts.size(), 1);
}

TEST_F(Updating, ACopyThatCannotInstallOffersTheDownloadPageInstead) {
    struct Case {
        const char* what;
        // withKey false gives the updater no key (an empty string below); packageManaged marks a
        // copy the updater must not replace itself.
        bool withKey, packageManaged;
        QByteArray extraInfo;
        const char* page; ///< how the opened address ends
        const char* said; ///< part of the message
    };
    const Case cases[] = {
        {"no key, default page", false, false, "", "/soft/velmora/index.asp", "无法验证"},
        {"no key, page given", false, false, "page=https://maker.test/velmora/get.html\n",
         "https://maker.test/velmora/get.html", "无法验证"},
        {"installed by the package manager", true, true, "", "/soft/velmora/index.asp", "软件包管理器"},
        {"package manager, page given", true, true, "page=https://maker.test/velmora/get.html\n",
         "https://maker.test/velmora/get.html", "软件包管理器"},
    };
    for (const Case& c : cases) {
        HttpServer server;
        Release r = signedRelease();
        r.extraInfo = c.extraInfo;
        Serve(server, site(r));
        prompts = RecordingPrompts();
        pages.clear();
        auto updater = makeUpdater(Base(server), c.withKey ? maker.publicKey() : QString());
        updater->setPackageManaged(c.packageManaged);
        runCheck(*updater, false);
        ASSERT_EQ(prompts.questions.size(), 1) << c.what << ": a newer version is still announced";
        ASSERT_EQ(prompts.messages.size(), 1) << c.what;
        EXPECT_TRUE(prompts.messages.first().contains(QString::fromUtf8(c.said))) << c.what;
        ASSERT_EQ(pages.size(), 1) << c.what;
        // Without a page= line the address ends with the index page on the update server; with
        // one, it ends with the given address.
        EXPECT_TRUE(pages.first().toString().endsWith(c.page)) << c.what << pages.first().toString().toStdString();
        // The newer version is announced, but no package is fetched and the folder stays
        // untouched.
        EXPECT_EQ(server.requestCount(kPackagePath), 0) << c.what;
        EXPECT_EQ(Snapshot(appDir), With(oldFiles(), userData())) << c.what << ": nothing written in the folder";
        EXPECT_TRUE(restarts.isEmpty()) << c.what;
    }
}

TEST_F(Updating, AMissingOrMalformedInformationFileIsOnlyMentionedWhenAsked) {
    HttpServer server;
    auto updater = makeUpdater(Base(server));
    // With no information file served, neither an automatic nor a manual check says anything.
    runCheck(*updater, false);
    runCheck(*updater, true);
    EXPECT_EQ(prompts.said(), 0) << "a missing information file is never reported";

    server.route(kInfoPath, {200, "version=1.3\npackage=file:///etc/passwd\n"});
    runCheck(*updater, false);
    EXPECT_EQ(prompts.said(), 0);
    runCheck(*updater, true);
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_TRUE(prompts.messages.first().contains("升级信息有误"));
}

TEST_F(Updating, AnUnreachableServerIsRetriedQuietlyAndReportedWhenAsked) {
    ClosedPort closed;
    auto updater = makeUpdater(closed.base());
    // Retries come every 50 ms; each busyChanged(true) counts as one try.
    updater->setRetryInterval(50);
    QSignalSpy spy(updater.get(), &update::Updater::busyChanged);
    auto tries = [&] { return spy.count(QVariantList{true}); };

    runCheck(*updater, true);
    EXPECT_EQ(prompts.messages, QStringList{"无法连接到升级服务器，请检查网络连接。"});
    // Waits about six retry intervals to show a manual check is tried only once.
    waitFor([] { return false; }, 300);
    EXPECT_EQ(tries(), 1) << "a check the user asked for is not repeated";

    prompts.messages.clear();
    // Automatic checking keeps retrying silently; four tries show at least three repeats.
    updater->startAutomatic(0);
    EXPECT_TRUE(waitFor([&] { return tries() >= 4; })) << "tried again while offline";
    EXPECT_EQ(prompts.said(), 0);

    // The user asking in between does not end the automatic tries.
    waitFor([&] { return !updater->busy(); });
    runCheck(*updater, true);
    EXPECT_EQ(prompts.messages.size(), 1);
    const int before = tries();
    EXPECT_TRUE(waitFor([&] { return tries() >= before + 2; }));
}

TEST_F(Updating, ARequestWhileACheckRunsDoesNothing) {
    HttpServer server;
    server.route(kInfoPath, {200, "version=1.2\n", "", false, 300});
    auto updater = makeUpdater(Base(server));
    QSignalSpy spy(updater.get(), &update::Updater::busyChanged);
    // The second checkNow and the startAutomatic call arrive while the first check is busy, and
    // the counts below show they start nothing.
    updater->checkNow();
    updater->checkNow();
    updater->startAutomatic(0);
    // Two busyChanged signals mark the first check starting and ending.
    ASSERT_TRUE(waitFor([&] { return spy.count() >= 2; }));
    waitFor([] { return false; }, 200);
    EXPECT_EQ(server.requestCount(kInfoPath), 1);
    EXPECT_EQ(prompts.messages.size(), 1);
}

TEST_F(Updating, ADownloadCutOffIsALostConnectionAndLeavesNothingBehind) {
    EdgeServer server;
    const Release r = signedRelease(With(newFiles(), {{"res/big.bin", RandomBytes(400000)}}));
    Serve(server, site(r));
    // EdgeServer sends half the package and then drops the connection.
    server.route(kPackagePath, r.package.toStdString(), r.package.size() / 2);
    const Files before = Snapshot(appDir);
    auto updater = makeUpdater(Base(server));
    runCheck(*updater);
    EXPECT_EQ(prompts.messages, QStringList{"与升级服务器的连接中断。"});
    EXPECT_GT(prompts.lastReceived, 0) << "part of the package had arrived";
    EXPECT_EQ(Snapshot(appDir), before);
}

TEST_F(Updating, CancellingTheDownloadDeletesWhatArrived) {
    HttpServer server;
    Serve(server, site(signedRelease(With(newFiles(), {{"res/big.bin", RandomBytes(400000)}}))));
    const Files before = Snapshot(appDir);
    bool partial = false;
    // While data arrives, the partial package must sit in the program folder's download area.
    prompts.onProgress = [&](qint64) {
        partial = partial || QFile::exists(QDir(appDir).filePath(".update-tmp/package.tar.gz"));
    };
    prompts.cancelOnFirstData = true;
    auto updater = makeUpdater(Base(server));
    runCheck(*updater);
    EXPECT_TRUE(partial) << "the download went into the program folder";
    EXPECT_EQ(prompts.messages, QStringList()) << "the user knows they cancelled";
    EXPECT_EQ(prompts.questions.size(), 1);
    EXPECT_EQ(Snapshot(appDir), before);
}

TEST_F(Updating, AProtectedServerAsksForAUserNameAndPassword) {
    // Each case gives a label, the logins to offer in turn (running out means cancel), how often a
    // login is asked for, and whether the install should complete.
    const std::tuple<const char*, std::deque<std::pair<QString, QString>>, int, bool> cases[] = {
        {"right at once", {{"reader", "secret"}}, 1, true},
        {"wrong, then right", {{"reader", "guess"}, {"reader", "secret"}}, 2, true},
        {"cancelled", {}, 1, false},
        {"wrong, then cancelled", {{"reader", "guess"}}, 2, false},
    };
    for (const auto& [what, logins, asked, done] : cases) {
        resetAppDir();
        EdgeServer server;
        Serve(server, site(signedRelease()));
        server.requireLogin("reader", "secret");
        prompts = RecordingPrompts();
        prompts.logins = logins;
        auto updater = makeUpdater(Base(server));
        runCheck(*updater);
        EXPECT_EQ(prompts.realms.size(), asked) << what;
        // The server's realm, "updates", is shown to the user when a login is asked for.
        EXPECT_TRUE(prompts.realms.isEmpty() || prompts.realms.first() == "updates") << what;
        EXPECT_EQ(prompts.messages, QStringList()) << what << ": a cancelled login ends the check quietly";
        EXPECT_EQ(installed(), done) << what;
    }
}

TEST_F(Updating, AFailedInstallSaysWhatStateTheFolderIsIn) {
    struct Case {
        const char* what;
        std::set<std::string> refused; ///< changes the file system refuses
        const char* said;
        bool asBefore;
    };
    const Case cases[] = {
        {"a file cannot be moved in", {"move"}, "无法替换原来的“velmora”。原来的版本保持不变。", true},
        {"nor can the old one be put back", {"move", "restore"}, "新旧文件混杂", false},
        {"the journal cannot be written", {"state"}, "无法在程序文件夹中记录升级步骤。原来的版本保持不变。", true},
    };
    for (const Case& c : cases) {
        resetAppDir();
        HttpServer server;
        Serve(server, site(signedRelease()));
        prompts = RecordingPrompts();
        int moves = 0;
        // The third move fails, so two files are new by then (one added, one replaced).
        update::SetFileChangeFilterForTests([&](std::string_view change, const std::string&) {
            // The third move counts too, so in the "state" case it is allowed like the rest.
            if (change == "move" && ++moves < 3)
                return true;
            return !c.refused.contains(std::string(change));
        });
        auto updater = makeUpdater(Base(server));
        runCheck(*updater);
        // The filter is cleared before checking and recovering, so those run on an unrestricted
        // file system.
        update::SetFileChangeFilterForTests({});
        ASSERT_EQ(prompts.messages.size(), 1) << c.what;
        EXPECT_TRUE(prompts.messages.first().contains(QString::fromUtf8(c.said)))
            << c.what << ": " << prompts.messages.first().toStdString();
        EXPECT_EQ(programFiles() == With(oldFiles(), userData()), c.asBefore) << c.what;
        EXPECT_TRUE(restarts.isEmpty()) << c.what;
        // Recovery at the next start must return the folder to the old files and user data in
        // every case, including the mixed one.
        update::RecoverAtStart(QFile::encodeName(appDir).toStdString());
        EXPECT_EQ(programFiles(), With(oldFiles(), userData())) << c.what << ": the next start puts it right";
    }
}

TEST_F(Updating, AFullDiskDuringTheDownloadSaysSo) {
    HttpServer server;
    const Release r = signedRelease(With(newFiles(), {{"res/big.bin", RandomBytes(400000)}}));
    Serve(server, site(r));
    const Files before = Snapshot(appDir);
    // No file of this process may grow past the limit: the disk is full for it.
    struct rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process. Ignored, it
    // makes the write fail instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // The first limit stops the download early. The second allows all but the last 10 bytes, so
    // only the final write fails.
    for (const qint64 room : {qint64(100000), r.package.size() - 10}) {
        prompts = RecordingPrompts();
        struct rlimit limited = saved;
        limited.rlim_cur = static_cast<rlim_t>(room);
        ::setrlimit(RLIMIT_FSIZE, &limited);
        auto updater = makeUpdater(Base(server));
        runCheck(*updater);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_EQ(prompts.messages,
                  QStringList{"无法在程序文件夹中保存下载的升级文件（磁盘可能已满），已删除下载的文件。"})
            << room;
        EXPECT_EQ(Snapshot(appDir), before) << room;
    }
    std::signal(SIGXFSZ, oldHandler);
}
