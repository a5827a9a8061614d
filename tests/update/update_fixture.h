#pragma once

#include "ui_common/prompts.h"
#include "update/updater.h"

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <optional>

// Readable failure messages for Qt strings and lists of them.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace velmora::test {

/// Files by path relative to a folder ("res/a.txt"); a symbolic link reads as
/// "-> target".
using Files = std::map<QString, QByteArray>;

/// An Ed25519 key pair with a random key id, signing the way minisign does.
class Signer {
public:
    Signer();
    /// The base64 line of the matching minisign.pub.
    QString publicKey() const;
    /// A .minisig file for data: pre-hashed (minisign's default) or legacy.
    QByteArray sign(const QByteArray& data, bool prehashed = true,
                    const QByteArray& trustedComment = "timestamp:1797168930\tfile:velmora-1.3.tar.gz") const;
    /// A different key that claims this key's id.
    Signer impostor() const;

private:
    QByteArray m_id, m_public, m_secret;
};

/// Writes files into a new folder, lets shape add anything else (links, odd names),
/// and packs the folder's contents ("./...") with tar, extraArgs before the member
/// list. Returns the .tar.gz's bytes.
QByteArray MakeTarGz(const Files& files, const QStringList& extraArgs = {},
                     const std::function<void(const QDir&)>& shape = {});

/// base with more added; more wins where both have a path.
Files With(const Files& base, const Files& more);
/// Writes files under dir, creating folders as needed.
void WriteFiles(const QString& dir, const Files& files);
/// Every file and link under dir, hidden ones included.
Files Snapshot(const QString& dir);

/// Runs a program; fails the test when it does not exit with 0.
QByteArray RunOrFail(const QString& program, const QStringList& args, const QString& workDir = {});

/// The updater's dialogs, recorded and answered from a script.
class RecordingPrompts : public ui::Prompts {
public:
    struct Question {
        QString text, yes, no;
    };
    QStringList messages;
    QList<Question> questions;
    std::deque<bool> answers; ///< answers to the questions, in order; then defaultAnswer
    bool defaultAnswer = true;

    QStringList errors;
    QStringList realms;                             ///< each credentials() request
    std::deque<std::pair<QString, QString>> logins; ///< answers to credentials(); none left = cancel

    int progressShown = 0, progressClosed = 0;
    qint64 lastReceived = 0;
    bool cancelOnFirstData = false;
    /// Called at every progress update, e.g. to look at the folder mid-download.
    std::function<void(qint64)> onProgress;

    /// Called as each message is shown, e.g. to look at the folder at that moment.
    std::function<void(const QString&)> onMessage;

    void message(const QString& text) override {
        messages << text;
        if (onMessage)
            onMessage(text);
    }
    void error(const QString& text) override { errors << text; }
    bool confirm(const QString& text) override { return confirmWith(text, QString(), QString()); }
    bool confirmWith(const QString& text, const QString& yes, const QString& no) override;
    /// The updater's login question (its Setup::credentials).
    bool credentials(const QString& realm, QString* user, QString* password);
    void progressBegin(const QString& text, std::function<void()> cancel) override;
    void progressUpdate(qint64 received, qint64 total) override;
    void progressEnd() override;

    int said() const { return int(messages.size() + questions.size()); }

private:
    std::function<void()> m_cancel;
};

/// A program folder holding the old version beside the user's data, a key pair
/// standing for the maker's, and a recorder for the dialogs. Every test ends with
/// the user's data byte for byte as it began.
class UpdateFixture : public ::testing::Test {
protected:
    UpdateFixture();
    void TearDown() override;

    /// What the site publishes for one version.
    struct Release {
        QString version = QStringLiteral("1.3");
        QByteArray package;
        QByteArray signature;
        std::optional<qint64> size;       ///< announced size; the package's own by default
        std::optional<QByteArray> sha256; ///< announced hash (hex); the package's own by default
        QByteArray extraInfo;             ///< more "key=value" lines for update.inf
    };
    /// The new version's files, packed and signed with the maker's key.
    Release signedRelease(const Files& files) const;
    Release signedRelease() const { return signedRelease(newFiles()); }
    /// Signs the release's package as the maker does: the trusted comment names
    /// signedAs, the release's own version by default.
    void sign(Release& release, const std::optional<QString>& signedAs = std::nullopt) const;
    /// update.inf for the release, with the package and signature beside it.
    QByteArray infoFile(const Release& release) const;
    /// path -> body for everything the site serves (under kSiteFolder).
    std::map<std::string, std::string> site(const Release& release) const;

    std::unique_ptr<update::Updater> makeUpdater(const QString& site, const QString& key);
    std::unique_ptr<update::Updater> makeUpdater(const QString& site) { return makeUpdater(site, maker.publicKey()); }
    /// Runs one check to its end: checkNow(), or the automatic one when !manual.
    void runCheck(update::Updater& updater, bool manual = true);

    static Files oldFiles();
    static Files newFiles();
    static Files userData();
    /// The program folder with the kept-aside and download folders left out.
    Files programFiles() const;

    static constexpr const char* kSiteFolder = "/soft/velmora/";
    QTemporaryDir tmp;
    QString appDir;
    Signer maker;
    RecordingPrompts prompts;
    QList<QString> restarts;
    QList<QUrl> pages;
};

} // namespace velmora::test
