/*
 * Tests the update check. Versions are compared part by part as numbers. Against a local HTTP
 * server, a newer version raises a question, and accepting it emits upgradeRequested with a
 * download address. A non-web address from the file is not passed on as given, and an equal
 * version gives an "already latest" message. A missing update file shows no dialog at all.
 */
#include "shell_fixture.h"
#include "shell/update_check.h"

using namespace velmora;
using namespace velmora::test;

TEST(UpdateCheck, VersionsCompareNumberByNumber) {
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"1.3", "1.2", true}, {"1.2", "1.2", false}, {"1.10", "1.9", true},
        {"1.2.1", "1.2", true}, {"1.1", "1.2", false}, {"2", "1.9.9", true}, {"", "1.2", false}};
    for (const auto& [a, b, newer] : cases)
        EXPECT_EQ(shell::UpdateCheck::isNewer(a, b), newer) << a << " vs " << b;
}

TEST(UpdateCheck, AnnouncesANewerVersionAndOpensItsPageOnlyWhenAccepted) {
    HttpServer server;
    RecordingDialogs dialogs;
    // Dialogs go to a recorder, which is detached again at the end before the local recorder is
    // destroyed.
    shell::setDialogs(&dialogs);
    server.route("/new/update.inf", {200, "version=1.3\nurl=http://127.0.0.1:1/download.html\n"});
    server.route("/same/update.inf", {200, "version=1.2\n"});
    server.route("/evil/update.inf", {200, "version=9\nurl=file:///bin/sh\n"});

    QList<QUrl> opened;
    // Each check builds a fresh UpdateCheck for installed version 1.2 and waits until one more
    // dialog has been recorded.
    auto check = [&](const char* dir, bool answer) {
        dialogs.answer = answer;
        shell::UpdateCheck update(QUrl(QString::fromStdString(server.base() + dir + "/update.inf")), "1.2");
        QObject::connect(&update, &shell::UpdateCheck::upgradeRequested, [&](const QUrl& u) { opened << u; });
        const qsizetype before = dialogs.messages.size() + dialogs.questions.size();
        update.checkNow();
        waitFor([&] { return dialogs.messages.size() + dialogs.questions.size() > before; }, 5000);
    };
    check("/new", false);
    EXPECT_TRUE(opened.isEmpty()) << "以后再说 does nothing";
    check("/new", true);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().toString(), "http://127.0.0.1:1/download.html");
    check("/evil", true);
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened.last().scheme(), "http") << "only a web page is ever opened for an upgrade";
    check("/same", true);
    EXPECT_EQ(dialogs.messages.last(), "您使用的已经是最新版本。");

    const qsizetype said = dialogs.messages.size() + dialogs.questions.size();
    shell::UpdateCheck missing(QUrl(QString::fromStdString(server.base() + "/none/update.inf")), "1.2");
    missing.checkNow();
    // Nothing is expected to happen, so this simply waits 300 ms before counting the dialogs.
    waitFor([] { return false; }, 300);
    EXPECT_EQ(dialogs.messages.size() + dialogs.questions.size(), said) << "a missing file is not reported";
    shell::setDialogs(nullptr);
}
