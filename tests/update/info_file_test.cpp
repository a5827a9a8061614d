/*
 * Tests IsNewer and ReadInfoFile on update info text. It checks how versions compare and how
 * relative package, signature and page addresses resolve against the info file's own URL. It also
 * checks which defects leave no usable info while still letting the version through.
 */
#include "update/info_file.h"

#include <gtest/gtest.h>

using namespace velmora::update;

namespace {

const QUrl kInfo("http://maker.test/soft/velmora/update.inf");
// 64 hex digits, the text form of a 32-byte SHA-256, compared below with its decoded bytes.
const QByteArray kHash = QByteArray(64, 'a');
const QByteArray kComplete =
    "version=1.3\npackage=velmora-1.3.tar.gz\nsize=1234\nsha256=" + kHash + "\nsignature=velmora-1.3.tar.gz.minisig\n";

} // namespace

TEST(InfoFile, VersionsCompareNumberByNumber) {
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"1.3", "1.2", true},    {"1.2", "1.2", false}, {"1.10", "1.9", true}, {"1.2.1", "1.2", true},
        {"1.2.0", "1.2", false}, {"1.1", "1.2", false}, {"2", "1.9.9", true},  {"", "1.2", false}};
    for (const auto& [a, b, newer] : cases)
        EXPECT_EQ(IsNewer(a, b), newer) << a << " vs " << b;
}

TEST(InfoFile, ACompleteFileResolvesItsAddressesAgainstItself) {
    const InfoRead read = ReadInfoFile(
        "\xEF\xBB\xBF# published by make-update\r\n" + kComplete + "channel=stable\nSIZE_NOTE=ignored\n", kInfo);
    ASSERT_TRUE(read.info) << read.problem.toStdString();
    EXPECT_EQ(read.info->version, "1.3");
    EXPECT_EQ(read.info->package.toString(), "http://maker.test/soft/velmora/velmora-1.3.tar.gz");
    EXPECT_EQ(read.info->signature.toString(), "http://maker.test/soft/velmora/velmora-1.3.tar.gz.minisig");
    EXPECT_EQ(read.info->size, 1234);
    EXPECT_EQ(read.info->sha256, QByteArray::fromHex(kHash));
    EXPECT_EQ(read.info->page.toString(), "http://maker.test/soft/velmora/index.asp")
        << "without a page the folder's index page is the download page";
}

TEST(InfoFile, ThePageIsOnlyEverAWebAddress) {
    // Only web pages are kept. A relative page resolves against the info URL, and file or
    // javascript addresses fall back to the folder's index.asp.
    const std::pair<const char*, const char*> cases[] = {
        {"page=https://maker.test/get.html", "https://maker.test/get.html"},
        {"page=download.html", "http://maker.test/soft/velmora/download.html"},
        {"page=file:///bin/sh", "http://maker.test/soft/velmora/index.asp"},
        {"page=javascript:alert(1)", "http://maker.test/soft/velmora/index.asp"},
    };
    for (const auto& [line, page] : cases) {
        const InfoRead read = ReadInfoFile(kComplete + line + "\n", kInfo);
        ASSERT_TRUE(read.info) << line;
        EXPECT_EQ(read.info->page.toString(), page) << line;
    }
}

TEST(InfoFile, AnIncompleteOrInvalidFileOffersNothing) {
    // Rebuilds kComplete without any line of this key.
    auto without = [](const char* key) {
        QByteArray out;
        for (const QByteArray& line : kComplete.split('\n'))
            if (!line.startsWith(QByteArray(key) + "="))
                out += line + "\n";
        return out;
    };
    // Rebuilds kComplete with this key's value replaced.
    auto replaced = [](const char* key, const QByteArray& value) {
        QByteArray out;
        for (const QByteArray& line : kComplete.split('\n'))
            out += (line.startsWith(QByteArray(key) + "=") ? QByteArray(key) + "=" + value : line) + "\n";
        return out;
    };
    // The version alone is still read when it is valid: an up-to-date program
    // says so whatever else is wrong with the file.
    const std::tuple<const char*, QByteArray, bool> cases[] = {
        {"no package", without("package"), true},
        {"no signature", without("signature"), true},
        {"no size", without("size"), true},
        {"no hash", without("sha256"), true},
        {"file package", replaced("package", "file:///tmp/x.tar.gz"), true},
        {"ftp signature", replaced("signature", "ftp://maker.test/x.minisig"), true},
        {"size not a number", replaced("size", "12kb"), true},
        {"size zero", replaced("size", "0"), true},
        {"negative size", replaced("size", "-5"), true},
        {"short hash", replaced("sha256", kHash.left(63)), true},
        {"hash not hex", replaced("sha256", QByteArray(64, 'g')), true},
        {"no version", without("version"), false},
        {"version with letters", replaced("version", "1.3beta"), false},
        {"version twice", kComplete + "version=9.0\n", false},
        {"empty file", "", false},
        {"an HTML error page", "<html><body>Server error</body></html>", false},
    };
    for (const auto& [what, text, versionRead] : cases) {
        const InfoRead read = ReadInfoFile(text, kInfo);
        // No case yields info. versionRead says whether the version alone still came through.
        EXPECT_FALSE(read.info) << what;
        EXPECT_EQ(!read.version.isEmpty(), versionRead) << what;
    }
}
