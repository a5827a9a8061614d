/*
 * Builds the test doubles shared by the updater tests: a libsodium Signer producing
 * minisign-format keys and signature files, helpers that write, snapshot and tar folders and run
 * external programs, a RecordingPrompts that records each dialog and answers from scripted queues,
 * and the UpdateFixture. The fixture fills a temporary program folder with the old version plus
 * user data, builds a signed Release and the update.inf and files a site would serve for it, wires
 * an Updater to the recorder, and in TearDown checks that the user data is unchanged and every
 * progress display that was opened was closed again.
 */
#include "update_fixture.h"

#include "support/event_wait.h"
#include "update/install_journal.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>

#include <sodium.h>

namespace velmora::test {

Signer::Signer() {
    // Every libsodium call below needs a successful sodium_init; a failure stops the test instead
    // of producing an unusable key.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium does not start");
    // The 8 random id bytes go into every key line and signature line, and that id is how a
    // signature is matched to a key.
    m_id.resize(8);
    randombytes_buf(m_id.data(), 8);
    m_public.resize(crypto_sign_PUBLICKEYBYTES);
    m_secret.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(m_public.data()),
                        reinterpret_cast<unsigned char*>(m_secret.data()));
}

// Key line layout: "Ed" + 8-byte id + 32-byte public key = 42 bytes, which base64 encodes to 56
// characters.
QString Signer::publicKey() const { return QString::fromLatin1(("Ed" + m_id + m_public).toBase64()); }

QByteArray Signer::sign(const QByteArray& data, bool prehashed, const QByteArray& trustedComment) const {
    auto detached = [this](const QByteArray& message) {
        QByteArray sig(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(message.constData()),
                             static_cast<unsigned long long>(message.size()),
                             reinterpret_cast<const unsigned char*>(m_secret.constData()));
        return sig;
    };
    QByteArray message = data;
    // Pre-hashed form signs the 64-byte BLAKE2b (crypto_generichash) digest of the data instead of
    // the data itself; message is a separate copy, so overwriting it does not touch data.
    if (prehashed) {
        message.resize(crypto_generichash_BYTES_MAX);
        crypto_generichash(reinterpret_cast<unsigned char*>(message.data()), crypto_generichash_BYTES_MAX,
                           reinterpret_cast<const unsigned char*>(data.constData()),
                           static_cast<unsigned long long>(data.size()), nullptr, 0);
    }
    const QByteArray signature = detached(message);
    // The global signature covers the raw 64 signature bytes followed by the trusted comment text,
    // tying the comment to this exact signature.
    const QByteArray global = detached(signature + trustedComment);
    // Four lines, each ending in a newline; the algorithm tag "ED" marks the pre-hashed form and
    // "Ed" the legacy one.
    return "untrusted comment: signature from a test key\n" +
           (QByteArray(prehashed ? "ED" : "Ed") + m_id + signature).toBase64() +
           "\ntrusted comment: " + trustedComment + "\n" + global.toBase64() + "\n";
}

Signer Signer::impostor() const {
    // A fresh key pair that only borrows this key's id, so verifiers find the id but the signature
    // fails.
    Signer other;
    other.m_id = m_id;
    return other;
}

Files With(const Files& base, const Files& more) {
    Files out = more;
    // std::map::insert leaves keys that already exist, so entries from more win over base.
    out.insert(base.begin(), base.end());
    return out;
}

void WriteFiles(const QString& dir, const Files& files) {
    for (const auto& [path, bytes] : files) {
        const QString full = QDir(dir).filePath(path);
        // Parent folders are created first so nested paths such as "res/icons/added.svg" can be
        // written.
        QDir().mkpath(QFileInfo(full).path());
        QFile f(full);
        // A short write counts as a failure too, not just a failed open.
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            ADD_FAILURE() << "cannot write " << full.toStdString();
    }
}

Files Snapshot(const QString& dir) {
    Files out;
    const QDir base(dir);
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo fi(it.next());
        const QString rel = base.relativeFilePath(fi.filePath());
        // Links are checked before isFile, which follows links, so a link is recorded as "->
        // target" rather than the contents it points to; folders themselves add no entry.
        if (fi.isSymLink()) {
            out[rel] = "-> " + fi.symLinkTarget().toUtf8();
        } else if (fi.isFile()) {
            QFile f(fi.filePath());
            f.open(QIODevice::ReadOnly);
            out[rel] = f.readAll();
        }
    }
    return out;
}

QByteArray RunOrFail(const QString& program, const QStringList& args, const QString& workDir) {
    QProcess p;
    p.setWorkingDirectory(workDir);
    // Standard input is the null device, so a program that asks for input reads end of file at
    // once instead of hanging.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, args);
    // Waits up to 60 seconds; a program that fails to start also ends here with done false and is
    // reported with its arguments and standard error.
    const bool done = p.waitForFinished(60000);
    EXPECT_TRUE(done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        << program.toStdString() << " " << args.join(' ').toStdString() << ": "
        << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

QByteArray MakeTarGz(const Files& files, const QStringList& extraArgs, const std::function<void(const QDir&)>& shape) {
    QTemporaryDir work;
    const QString content = work.filePath("content");
    QDir().mkpath(content);
    WriteFiles(content, files);
    if (shape)
        shape(QDir(content));
    const QString out = work.filePath("package.tar.gz");
    // tar packs "." from inside content, so members are named "./..."; extraArgs sit before the
    // member list and apply to it.
    RunOrFail("tar", QStringList{"-czf", out, "-C", content} + extraArgs + QStringList{"."});
    QFile f(out);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

bool RecordingPrompts::confirmWith(const QString& text, const QString& yes, const QString& no) {
    questions << Question{text, yes, no};
    // Scripted answers are used first, in order; once the queue is empty every further question
    // gets defaultAnswer.
    if (answers.empty())
        return defaultAnswer;
    const bool a = answers.front();
    answers.pop_front();
    return a;
}

bool RecordingPrompts::credentials(const QString& realm, QString* user, QString* password) {
    realms << realm;
    // An empty queue answers like a cancelled login dialog.
    if (logins.empty())
        return false;
    *user = logins.front().first;
    *password = logins.front().second;
    logins.pop_front();
    return true;
}

void RecordingPrompts::progressBegin(const QString&, std::function<void()> cancel) {
    ++progressShown;
    // The cancel callback is kept only while a progress display is open.
    m_cancel = std::move(cancel);
}

void RecordingPrompts::progressUpdate(qint64 received, qint64) {
    lastReceived = received;
    if (onProgress)
        onProgress(received);
    // Cancels once, at the first update with data; clearing the callback stops later updates from
    // calling it again. onProgress runs before the cancel, so it still sees this update.
    if (cancelOnFirstData && received > 0 && m_cancel) {
        m_cancel();
        m_cancel = nullptr;
    }
}

void RecordingPrompts::progressEnd() {
    ++progressClosed;
    // Dropping the callback means an update arriving after the display closed cannot cancel
    // anything.
    m_cancel = nullptr;
}

UpdateFixture::UpdateFixture() {
    appDir = tmp.filePath("app");
    QDir().mkpath(appDir);
    WriteFiles(appDir, oldFiles());
    WriteFiles(appDir, userData());
}

void UpdateFixture::TearDown() {
    // Only paths listed in userData are compared byte for byte; other files may change freely.
    const Files now = Snapshot(appDir);
    for (const auto& [path, bytes] : userData()) {
        const auto it = now.find(path);
        EXPECT_TRUE(it != now.end() && it->second == bytes) << path.toStdString() << " was changed";
    }
    // Each progressBegin must be matched by a progressEnd, including on errors and cancellation.
    EXPECT_EQ(prompts.progressShown, prompts.progressClosed) << "a progress display was left open";
}

Files UpdateFixture::oldFiles() {
    return {{"velmora", "old program 1.2"}, {"velmora.so", "old extension"}, {"res/strings.txt", "old strings"}};
}

Files UpdateFixture::newFiles() {
    return {{"velmora", "new program 1.3"},
            {"velmora.so", "new extension"},
            {"res/strings.txt", "new strings"},
            {"res/icons/added.svg", "<svg/>"}};
}

Files UpdateFixture::userData() {
    QByteArray news;
    // A 4096-byte repeating pattern that covers every byte value, so any change to the file is
    // seen.
    for (int i = 0; i < 4096; ++i)
        news += static_cast<char>(i * 7 % 256);
    return {{"nd.cfg", news},
            {"nd.cfg-wal", news.left(100)},
            {"cd.cfg", "SQLite format 3\0catalogue"},
            {"notes.txt", "a file of the user's that no package holds"}};
}

Files UpdateFixture::programFiles() const {
    Files all = Snapshot(appDir);
    // Prefix match, so everything under the kept-aside and download folders is dropped as well.
    std::erase_if(all, [](const auto& e) {
        return e.first.startsWith(update::kKeptFolder) || e.first.startsWith(update::kDownloadFolder);
    });
    return all;
}

UpdateFixture::Release UpdateFixture::signedRelease(const Files& files) const {
    Release r;
    r.package = MakeTarGz(files);
    sign(r);
    return r;
}

void UpdateFixture::sign(Release& r, const std::optional<QString>& signedAs) const {
    // The trusted comment becomes "velmora <version>", the form SignedVersion reads; passing
    // signedAs lets a package claim a version other than the one announced.
    r.signature = maker.sign(r.package, true, "velmora " + signedAs.value_or(r.version).toUtf8());
}

QByteArray UpdateFixture::infoFile(const Release& r) const {
    // The hash and size default to the package's own values unless a test sets them to announce
    // something else.
    const QByteArray sha =
        r.sha256 ? *r.sha256 : QCryptographicHash::hash(r.package, QCryptographicHash::Sha256).toHex();
    // For version "1.3" this names velmora-1.3.tar.gz and velmora-1.3.tar.gz.minisig; extraInfo
    // comes after the signature line.
    return "version=" + r.version.toLatin1() + "\npackage=velmora-" + r.version.toLatin1() +
           ".tar.gz\nsize=" + QByteArray::number(r.size.value_or(r.package.size())) + "\nsha256=" + sha +
           "\nsignature=velmora-" + r.version.toLatin1() + ".tar.gz.minisig\n" + r.extraInfo;
}

std::map<std::string, std::string> UpdateFixture::site(const Release& r) const {
    const std::string folder = kSiteFolder, name = "velmora-" + r.version.toStdString() + ".tar.gz";
    std::map<std::string, std::string> out{{folder + "update.inf", infoFile(r).toStdString()},
                                           {folder + name, r.package.toStdString()}};
    // An empty signature leaves the .minisig path out of the site altogether.
    if (!r.signature.isEmpty())
        out[folder + name + ".minisig"] = r.signature.toStdString();
    return out;
}

std::unique_ptr<update::Updater> UpdateFixture::makeUpdater(const QString& site, const QString& key) {
    update::Updater::Setup setup;
    setup.infoFile = QUrl(site + kSiteFolder + "update.inf");
    // The installed version the updater starts from, matching oldFiles.
    setup.currentVersion = "1.2";
    setup.appDir = appDir;
    setup.publicKey = key;
    // nd.cfg and cd.cfg are named as user files; notes.txt is left out of the list.
    setup.userFiles = {"nd.cfg", "cd.cfg"};
    setup.credentials = [this](const QString& realm, QString* user, QString* password) {
        return prompts.credentials(realm, user, password);
    };
    auto updater = std::make_unique<update::Updater>(setup, prompts);
    // Restart and page requests are recorded so tests can check what the updater asked for.
    QObject::connect(updater.get(), &update::Updater::restartRequested, [this](const QString& p) { restarts << p; });
    QObject::connect(updater.get(), &update::Updater::pageRequested, [this](const QUrl& u) { pages << u; });
    return updater;
}

void UpdateFixture::runCheck(update::Updater& updater, bool manual) {
    // The spy must be connected before the check starts, or an early busyChanged could be missed.
    QSignalSpy spy(&updater, &update::Updater::busyChanged);
    if (manual)
        updater.checkNow();
    else
        updater.startAutomatic(0);
    // The check is over once the most recent busyChanged reports false; ASSERT returns from this
    // function on a 20-second timeout, and the failure is recorded for the calling test.
    ASSERT_TRUE(waitFor([&] { return !spy.isEmpty() && !spy.last().at(0).toBool(); }, 20000))
        << "the check did not end";
}

} // namespace velmora::test
