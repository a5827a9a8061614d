/*
 * Tests config::ReadOptions and config::WriteOptions on INI files in a TempDir. A missing, empty,
 * binary or hand-broken file must read as the defaults wherever a key is wrong and keep every key
 * that is right. Written options must read back equal and stay plain, unescaped text. Writing must
 * succeed over a file that did not read and through a symbolic link without changing it or its
 * target's permissions, and must report failure when the folder cannot exist. Every comparison
 * relies on Options' equality operator.
 */
#include "config/options.h"
#include "support/news_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace velmora::test {
namespace {

using config::NotifyMode;
using config::Options;

// Binary mode writes every byte as given, NUL and high bytes included; the temporary stream is
// closed at the end of the statement, before the file is read.
void writeText(const std::string& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

TEST(Options, MissingFileGivesTheDefaults) {
    TempDir dir;
    const Options o = config::ReadOptions(QString::fromStdString(dir.file("velmora.ini")));
    // The defaults are what a default-built Options holds, such as a 30-minute interval,
    // WatchedOnly notices, no tray and no sort column.
    EXPECT_EQ(o, Options{});
    EXPECT_EQ(o.intervalMinutes, 30);
    EXPECT_EQ(o.notify, NotifyMode::WatchedOnly);
    EXPECT_FALSE(o.keepInTray);
    EXPECT_TRUE(o.sortColumn.isEmpty());
}

// Files a person or a crash may leave: each reads as the defaults where it is wrong,
// and keeps what is right.
TEST(Options, BrokenFilesGiveTheDefaultsWhereTheyAreWrong) {
    struct Case {
        const char* name;
        std::string text;
        Options expected;
    };
    // From "SEO, ,百度,seo", the blank entry is dropped and "seo" is dropped as a repeat of "SEO"
    // differing only in case.
    Options words;
    words.watchWords = {QStringLiteral("SEO"), QStringLiteral("百度")};
    Options fifteen;
    fifteen.intervalMinutes = 15;
    Options off;
    off.intervalMinutes = 0;
    // The string is built with an explicit length so that the bytes after its leading NUL are
    // written too.
    const Case cases[] = {
        {"binary garbage", std::string("\0\xff\xfe[[[\x01=\n\x80", 11), {}},
        {"empty", "", {}},
        {"values out of range",
         "[schedule]\ninterval=-5\nconcurrency=1000\n[notify]\nmode=loud\n[list]\nsortColumn=autoid\n",
         {}},
        {"not numbers", "[schedule]\ninterval=half an hour\nconcurrency=\n", {}},
        {"hand-edited words, doubled and blank", "[notify]\nwords=SEO, ,百度,seo\n", words},
        {"one good key among bad ones", "[schedule]\ninterval= 15 \nconcurrency=x\n[window]\nkeepInTray=maybe\n",
         fifteen},
        {"interval 0 turns the schedule off", "[schedule]\ninterval=0\n", off},
        {"a line without a section", "interval=5\n[schedule\n", {}},
    };
    // Each case has its own folder, so no file is left from the case before.
    for (const Case& c : cases) {
        TempDir dir;
        writeText(dir.file("velmora.ini"), c.text);
        EXPECT_EQ(config::ReadOptions(QString::fromStdString(dir.file("velmora.ini"))), c.expected) << c.name;
    }
}

TEST(Options, WrittenOptionsReadBackAndStayEditable) {
    TempDir dir;
    const QString file = QString::fromStdString(dir.file("velmora.ini"));
    Options o;
    o.intervalMinutes = 5;
    o.notify = NotifyMode::AllNew;
    o.watchWords = {QStringLiteral("算法"), QStringLiteral("Google 更新")};
    o.concurrency = 3;
    o.keepInTray = true;
    o.sortColumn = QStringLiteral("title");
    o.sortDescending = true;
    ASSERT_TRUE(config::WriteOptions(file, o));
    EXPECT_EQ(config::ReadOptions(file), o);

    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // Each option must be written as a readable key=value line, such as AllNew as mode=all and
    // sortDescending as sortOrder=descending.
    for (const char* line : {"interval=5", "mode=all", "keepInTray=true", "sortColumn=title", "sortOrder=descending"})
        EXPECT_TRUE(text.contains(QLatin1String(line))) << line << " in\n" << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("算法"))) << "words are written as they read, not escaped";

    // Back to the defaults: nothing of the old values is left behind.
    ASSERT_TRUE(config::WriteOptions(file, Options{}));
    EXPECT_EQ(config::ReadOptions(file), Options{});
}

// Written over a file that read as the defaults, the options are written and say so.
TEST(Options, OptionsAreWrittenOverAFileThatDidNotRead) {
    Options o;
    o.intervalMinutes = 5;
    o.watchWords = {QStringLiteral("算法")};
    // One old file has an unclosed section; the other is JSON followed by binary bytes, its
    // 18-byte length keeping what follows the NUL.
    for (const std::string& old :
         {std::string("[schedule\ninterval=10\n"), std::string("{\"schedule\": 1}\0\xff\x80", 18)}) {
        TempDir dir;
        writeText(dir.file("velmora.ini"), old);
        const QString file = QString::fromStdString(dir.file("velmora.ini"));
        EXPECT_TRUE(config::WriteOptions(file, o));
        EXPECT_EQ(config::ReadOptions(file), o);
        // No file with .new added to the name may remain beside the options file once writing is
        // done.
        EXPECT_FALSE(QFile::exists(file + ".new"));
    }

    // A file reached through a link stays a link, and its file keeps its permissions.
    TempDir dir;
    writeText(dir.file("real.ini"), "[schedule]\ninterval=10\n");
    const QString real = QString::fromStdString(dir.file("real.ini"));
    const QString link = QString::fromStdString(dir.file("velmora.ini"));
    ASSERT_TRUE(QFile::link(real, link));
    namespace fs = std::filesystem;
    // The target is made owner read and write only, and writing through the link must leave
    // exactly those permissions on it.
    fs::permissions(dir.file("real.ini"), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(config::WriteOptions(link, o));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    // The new options reach the file the link points to, read through its own path.
    EXPECT_EQ(config::ReadOptions(real), o);
    EXPECT_EQ(fs::status(dir.file("real.ini")).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST(Options, AFileThatCannotBeWrittenSaysSo) {
    // A file stands where the folder should be; as root, permissions would not stop it.
    TempDir dir;
    writeText(dir.file("data"), "not a folder");
    EXPECT_FALSE(config::WriteOptions(QString::fromStdString(dir.file("data/velmora.ini")), Options{}));
}

} // namespace
} // namespace velmora::test
