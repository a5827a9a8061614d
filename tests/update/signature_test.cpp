/*
 * Tests the minisign-format signature checks: ReadPublicKey reading a key from its bare base64
 * line or from a whole .pub file, VerifySignature sorting a signature file into one SignatureCheck
 * result against a stream of package bytes, and SignedVersion taking a version from a trusted
 * comment. Most signatures come from the fixture's Signer, which uses libsodium; one test uses the
 * minisign program itself, so both producers meet the same parser. The local check helper chains
 * key reading and verification over an in-memory buffer, and the last test verifies straight from
 * a file on disk.
 */
#include "update/signature.h"
#include "update_fixture.h"

#include <QBuffer>
#include <QFile>

using namespace velmora;
using namespace velmora::test;
using update::SignatureCheck;

namespace {

// Chains ReadPublicKey and VerifySignature for the table-driven tests; trustedComment is passed
// through untouched so callers can see what verification writes into it.
SignatureCheck check(const QString& key, const QByteArray& signature, const QByteArray& data,
                     QByteArray* trustedComment = nullptr) {
    const auto publicKey = update::ReadPublicKey(key);
    // An unreadable key is recorded as a test failure but still answered with Malformed, so the
    // surrounding table keeps running and reports each case.
    if (!publicKey)
        ADD_FAILURE() << "unreadable key " << key.toStdString();
    QBuffer buffer;
    buffer.setData(data);
    // VerifySignature reads from a QIODevice, so the bytes are exposed through a read-only buffer
    // instead of a file.
    buffer.open(QIODevice::ReadOnly);
    return publicKey ? update::VerifySignature(*publicKey, signature, buffer, trustedComment)
                     : SignatureCheck::Malformed;
}

// Replaces line n (0-based) of a signature file.
QByteArray withLine(const QByteArray& signature, int n, const QByteArray& line) {
    // Signer output ends in a newline, so splitting gives untrusted comment (0), signature (1),
    // trusted comment (2), global signature (3) and an empty last element that keeps the final
    // newline when joined again; n must be below that count.
    QList<QByteArray> lines = signature.split('\n');
    lines[n] = line;
    return lines.join('\n');
}

} // namespace

TEST(Signature, PublicKeysAreReadFromTheLineOrTheWholeFile) {
    const Signer signer;
    const QString line = signer.publicKey();
    EXPECT_TRUE(update::ReadPublicKey(line));
    // The whole .pub file form: the key is found on the line after the untrusted comment, with a
    // trailing newline.
    EXPECT_TRUE(update::ReadPublicKey("untrusted comment: minisign public key 84C9\n" + line + "\n"));
    // Each of these is rejected: empty, a bare prefix, a truncated line, extra trailing data,
    // non-base64 text, and a key of the right 42-byte length (2 prefix + 8 id + 32 key) whose
    // prefix is not "Ed".
    for (const QString& bad : {QString(), QString("RWQ"), line.left(40), line + "AAAA", QString("not base64 at all!"),
                               QString::fromLatin1(("Xd" + QByteArray(40, 'k')).toBase64())})
        EXPECT_FALSE(update::ReadPublicKey(bad)) << bad.toStdString();
}

TEST(Signature, OnlyTheTrustedKeysSignatureOverTheseExactBytesIsValid) {
    const Signer maker, stranger;
    QByteArray data = "the package bytes";
    // The embedded zero byte makes sure the data is treated as bytes and not as a C string that
    // would end early.
    data.append('\0').append("with a zero");
    const QByteArray good = maker.sign(data);
    const QByteArray legacy = maker.sign(data, false);
    const QList<QByteArray> goodLines = good.split('\n');

    // Each row is name, signature file, data, expected result; lines of the good file are swapped
    // in to break one part at a time.
    const std::tuple<const char*, QByteArray, QByteArray, SignatureCheck> cases[] = {
        {"pre-hashed", good, data, SignatureCheck::Valid},
        {"legacy", legacy, data, SignatureCheck::Valid},
        {"CRLF line ends", QByteArray(good).replace("\n", "\r\n"), data, SignatureCheck::Valid},
        {"one byte changed", good, QByteArray(data).replace("bytes", "bytez"), SignatureCheck::Mismatch},
        {"legacy, one byte more", legacy, data + "!", SignatureCheck::Mismatch},
        {"empty data", good, QByteArray(), SignatureCheck::Mismatch},
        {"another key", stranger.sign(data), data, SignatureCheck::OtherKey},
        {"another key claiming the id", maker.impostor().sign(data), data, SignatureCheck::Mismatch},
        {"trusted comment altered", withLine(good, 2, "trusted comment: timestamp:1\tfile:other.tar.gz"), data,
         SignatureCheck::BadTrustedComment},
        {"global signature from another file", withLine(good, 3, maker.sign("other").split('\n')[3]), data,
         SignatureCheck::BadTrustedComment},
        {"signature line from the legacy form", withLine(good, 1, legacy.split('\n')[1]), data,
         SignatureCheck::BadTrustedComment},
        {"unknown algorithm", withLine(good, 1, "Xy" + QByteArray::fromBase64(goodLines[1]).mid(2).toBase64()), data,
         SignatureCheck::Malformed},
        {"signature cut short", withLine(good, 1, goodLines[1].left(60)), data, SignatureCheck::Malformed},
        {"bad base64", withLine(good, 1, "!!" + goodLines[1].mid(2)), data, SignatureCheck::Malformed},
        {"no untrusted comment", good.mid(good.indexOf('\n') + 1), data, SignatureCheck::Malformed},
        {"no trusted comment", withLine(good, 2, "timestamp:1797168930"), data, SignatureCheck::Malformed},
        {"empty file", QByteArray(), data, SignatureCheck::Malformed},
        {"an HTML error page", "<html>404</html>", data, SignatureCheck::Malformed},
    };
    for (const auto& [what, signature, bytes, expected] : cases)
        EXPECT_EQ(check(maker.publicKey(), signature, bytes), expected) << what;
}

// The comment starts as "left from before", so an empty result proves verification clears the out
// parameter on every non-valid outcome, not merely leaves it alone.
TEST(Signature, TheTrustedCommentIsHandedBackOnlyWithAValidSignature) {
    const Signer maker;
    const QByteArray data = "the package bytes";
    const QByteArray good = maker.sign(data, true, "velmora 1.3");

    const std::tuple<const char*, QByteArray, QByteArray, QByteArray> cases[] = {
        {"pre-hashed", good, data, "velmora 1.3"},
        {"legacy", maker.sign(data, false, "velmora 1.3"), data, "velmora 1.3"},
        {"CRLF line ends", QByteArray(good).replace("\n", "\r\n"), data, "velmora 1.3"},
        {"minisign's default comment", maker.sign(data), data, "timestamp:1797168930\tfile:velmora-1.3.tar.gz"},
        {"another file's bytes", good, data + "!", ""},
        {"comment altered", withLine(good, 2, "trusted comment: velmora 1.4"), data, ""},
        {"another key", Signer().sign(data, true, "velmora 1.3"), data, ""},
        {"malformed", "untrusted comment: x\n", data, ""},
    };
    for (const auto& [what, signature, bytes, expected] : cases) {
        QByteArray comment = "left from before";
        check(maker.publicKey(), signature, bytes, &comment);
        EXPECT_EQ(comment, expected) << what;
    }
}

TEST(Signature, TheSignedVersionIsReadOnlyFromAnExactComment) {
    // The cases show the accepted form: exactly "velmora", one space, then dot-separated ASCII
    // digit groups with nothing before or after; a group of nine digits passes and a group of ten
    // does not.
    const std::pair<QByteArray, std::optional<QString>> cases[] = {
        {"velmora 1.3", "1.3"},
        {"velmora 1.10.2", "1.10.2"},
        {"velmora 7", "7"},
        {"velmora 123456789.0", "123456789.0"},
        {"velmora 1.3.0", "1.3.0"},
        {"", std::nullopt},
        {"velmora", std::nullopt},
        {"velmora ", std::nullopt},
        {"velmora 1.3 ", std::nullopt},
        {" velmora 1.3", std::nullopt},
        {"velmora  1.3", std::nullopt},
        {"velmora\t1.3", std::nullopt},
        {"Velmora 1.3", std::nullopt},
        {"velmora v1.3", std::nullopt},
        {"velmora 1.3-beta", std::nullopt},
        {"velmora 1.3 (release)", std::nullopt},
        {"velmora 1..3", std::nullopt},
        {"velmora .3", std::nullopt},
        {"velmora 1.", std::nullopt},
        {"velmora 1234567890.1", std::nullopt},
        {"velmora \xEF\xBC\x91.3", std::nullopt}, // a full-width digit one
        {QByteArray("velmora 1.3\0", 12), std::nullopt},
        {"velmora-1.3", std::nullopt},
        {"other 1.3", std::nullopt},
        {"timestamp:1797168930\tfile:velmora-1.3.tar.gz", std::nullopt},
        {"timestamp:1797168930\tfile:pkg.tar.gz\tvelmora 1.3", std::nullopt},
    };
    for (const auto& [comment, expected] : cases)
        EXPECT_EQ(update::SignedVersion(comment), expected) << comment.toStdString();
}

// Needs the minisign program on the path; -W makes a key without a password so no prompt blocks
// the run, and RunOrFail feeds it no input.
TEST(Signature, SignaturesMadeByTheMinisignToolAreAccepted) {
    QTemporaryDir dir;
    const QString pub = dir.filePath("maker.pub"), sec = dir.filePath("maker.key"), file = dir.filePath("pkg.tar.gz");
    RunOrFail("minisign", {"-G", "-W", "-p", pub, "-s", sec});
    const QByteArray data = MakeTarGz({{"velmora", "program"}});
    WriteFiles(dir.path(), {{"pkg.tar.gz", data}});
    RunOrFail("minisign", {"-S", "-s", sec, "-m", file, "-x", file + ".minisig"});
    // -l writes the legacy, not pre-hashed, form.
    RunOrFail("minisign", {"-S", "-l", "-s", sec, "-m", file, "-x", file + ".legacy"});
    RunOrFail("minisign", {"-S", "-s", sec, "-m", file, "-x", file + ".versioned", "-t", "velmora 1.3"});
    const Files written = Snapshot(dir.path());
    // The whole .pub file is passed, covering the file form of the key together with a signature
    // the tool made.
    const QString key = QString::fromLatin1(written.at("maker.pub"));

    EXPECT_EQ(check(key, written.at("pkg.tar.gz.minisig"), data), SignatureCheck::Valid) << "pre-hashed (default)";
    EXPECT_EQ(check(key, written.at("pkg.tar.gz.legacy"), data), SignatureCheck::Valid) << "legacy (-l)";
    EXPECT_EQ(check(key, written.at("pkg.tar.gz.minisig"), data + "x"), SignatureCheck::Mismatch);
    // A fresh Signer's random key id will not match the one the tool generated, so the result is
    // OtherKey.
    EXPECT_EQ(check(Signer().publicKey(), written.at("pkg.tar.gz.minisig"), data), SignatureCheck::OtherKey);

    QByteArray comment;
    EXPECT_EQ(check(key, written.at("pkg.tar.gz.versioned"), data, &comment), SignatureCheck::Valid);
    EXPECT_EQ(comment, "velmora 1.3");
    EXPECT_EQ(update::SignedVersion(comment), QString("1.3"));
}

// Verifies from an open QFile of a package with a 300000-byte member in both forms, so the check
// works on a file device and not just an in-memory buffer.
TEST(Signature, APackageFileIsCheckedInPlaceInBothForms) {
    const Signer maker;
    const QByteArray data = MakeTarGz({{"velmora", QByteArray(300000, 'p')}});
    const std::tuple<const char*, QByteArray, QByteArray, SignatureCheck> cases[] = {
        {"legacy", maker.sign(data, false), data, SignatureCheck::Valid},
        {"pre-hashed", maker.sign(data), data, SignatureCheck::Valid},
        {"legacy, last byte changed", maker.sign(data, false), data.left(data.size() - 1) + "#",
         SignatureCheck::Mismatch},
        {"legacy, empty file", maker.sign(data, false), QByteArray(), SignatureCheck::Mismatch},
    };
    for (const auto& [what, signature, contents, expected] : cases) {
        QTemporaryDir dir;
        WriteFiles(dir.path(), {{"pkg.tar.gz", contents}});
        QFile file(dir.filePath("pkg.tar.gz"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const auto key = update::ReadPublicKey(maker.publicKey());
        ASSERT_TRUE(key);
        EXPECT_EQ(update::VerifySignature(*key, signature, file), expected) << what;
    }
}
