/*
 * Qt-side work on a downloaded update: checking its tar listing, checking the unpacked tree
 * against that listing, and installing it into the program folder through a journal that can be
 * undone. CheckListing turns a verbose listing into sorted entries or a refusal, CheckStaged
 * compares those entries with the unpacked folder, and Install plans every step before changing
 * anything, then records and applies them. Install, RollBack and the state helpers share the kept
 * folder: a "state" word, a "journal" of steps, and "files" holding the originals that replace
 * steps moved aside. Install writes the state first, then the journal, then moves files, and only
 * then marks the install as installed.
 */
#include "update/package.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sys/stat.h>

namespace velmora::update {
namespace {

namespace fs = std::filesystem;

// The state file holds one word: installing, installed or started. The journal holds one "dir",
// "add" or "replace" step per line, and kept files mirror their paths relative to the program
// folder.
constexpr const char* kStateFile = "state";
constexpr const char* kJournalFile = "journal";
constexpr const char* kKeptFiles = "files";
// A package far beyond this is not a program folder; refusing it keeps a bad
// package from filling the disk while unpacking.
constexpr qint64 kMaxUnpackedSize = qint64(2) * 1024 * 1024 * 1024;

// encodeName gives the same local bytes that lstat receives, so std::filesystem and kindOf act on
// the same name.
fs::path native(const QString& path) { return fs::path(QFile::encodeName(path).toStdString()); }

// lstat: a link is reported as a link, never as what it points to.
enum class Kind { Missing, File, Directory, Other };
// Any lstat failure reads as Missing, not only a path that does not exist.
Kind kindOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return Kind::Missing;
    if (S_ISREG(st.st_mode))
        return Kind::File;
    if (S_ISDIR(st.st_mode))
        return Kind::Directory;
    return Kind::Other;
}

// The error_code overload reports failure instead of throwing. A rename within one file system
// replaces an existing target file in one step.
bool renamePath(const QString& from, const QString& to) {
    std::error_code ec;
    fs::rename(native(from), native(to), ec);
    return !ec;
}

// Removing a path that does not exist is not an error here, so it counts as success.
bool removeFile(const QString& path) {
    std::error_code ec;
    fs::remove(native(path), ec);
    return !ec;
}

// GNU tar's "escape" quoting: backslash escapes and three-digit octal bytes.
std::optional<QByteArray> unescape(const QByteArray& quoted) {
    // Worked example: the input bytes a, \, 0, 4, 0, b reach the octal branch at '0'. mid(i, 3) is
    // "040", which is 32 in base 8 and gives a space, and i += 2 plus the loop's ++i continues at
    // 'b'. A trailing backslash, or fewer than three bytes left for an octal escape, gives
    // nullopt.
    QByteArray out;
    for (qsizetype i = 0; i < quoted.size(); ++i) {
        const char c = quoted[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i >= quoted.size())
            return std::nullopt;
        const char e = quoted[i];
        // The two tables line up by index: the character after a backslash at position k of kFrom
        // becomes kTo[k].
        static const QByteArray kFrom = "\\abfnrtv?", kTo = "\\\a\b\f\n\r\t\v?";
        if (const qsizetype k = kFrom.indexOf(e); k >= 0) {
            out += kTo[k];
        } else if (e >= '0' && e <= '7' && i + 2 < quoted.size()) {
            bool ok = false;
            out += static_cast<char>(quoted.mid(i, 3).toInt(&ok, 8));
            if (!ok)
                return std::nullopt;
            i += 2;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

bool hasControlCharacters(const QString& s) {
    // Only C0 controls and DEL count; every other Unicode character passes.
    return std::any_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

// An empty name gives the kept folder itself; otherwise the name is joined below it with "/".
QString kept(const QString& appDir, const QString& name = QString()) {
    const QString base = QDir(appDir).filePath(QString::fromLatin1(kKeptFolder));
    return name.isEmpty() ? base : base + QLatin1Char('/') + name;
}

// Journal paths come from our own file, but a damaged one must still never lead
// outside the program folder.
bool isSafeRelative(const QString& path) {
    // Any empty or dot part fails the whole path: "lib/../x" has "..", "a//b" has an empty part,
    // and a part named like user data, such as "nd.cfg", also fails.
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || hasControlCharacters(path))
        return false;
    const QStringList parts = path.split(QLatin1Char('/'));
    return std::none_of(parts.begin(), parts.end(), [](const QString& p) {
        return p.isEmpty() || p == QLatin1String(".") || p == QLatin1String("..") || IsUserDataName(p);
    });
}

} // namespace

// Matches whole names only, ignoring case: "ND.CFG-wal" is user data, "nd.cfg.bak" is not.
bool IsUserDataName(const QString& fileName) {
    for (const char* base : {"nd.cfg", "cd.cfg"})
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            if (fileName.compare(QLatin1String(base) + QLatin1String(suffix), Qt::CaseInsensitive) == 0)
                return true;
    return false;
}

Listing CheckListing(const QByteArray& verboseListing, const QString& executable) {
    Listing out;
    // Clearing the entries means a refused Listing never carries a partial list; the problem text
    // is the message with the name filled in.
    auto refuse = [&out](const QString& why, const QString& name) {
        out.entries.clear();
        out.problem = why.arg(name);
        return out;
    };
    // type+mode, owner/group, size, date, time, then one space and the name.
    static const QRegularExpression line(
        QStringLiteral("^([-dlhcbpCMNVLK])\\S{9}\\S*\\s+\\S+\\s+(\\S+)\\s+\\S+\\s+\\S+ (.*)$"));
    QSet<QString> seen;
    qint64 total = 0;
    bool hasExecutable = false;
    for (const QByteArray& raw : verboseListing.split('\n')) {
        if (raw.isEmpty())
            continue;
        // fromLatin1 maps each byte to exactly one QChar, so capturedStart(3) is also a byte
        // offset into raw, which is what makes raw.mid(nameStart) cut out the name.
        const QRegularExpressionMatch m = line.match(QString::fromLatin1(raw));
        if (!m.hasMatch())
            return refuse(QStringLiteral("无法识别的内容：%1"), QString::fromUtf8(raw));
        const QChar type = m.captured(1).at(0);
        const qsizetype nameStart = m.capturedStart(3);
        const auto name = unescape(raw.mid(nameStart));
        const QString shown = QString::fromUtf8(raw.mid(nameStart));
        // Only '-' regular files and 'd' folders pass; links, hard links and device or other
        // special entries are refused.
        if (type != QLatin1Char('-') && type != QLatin1Char('d'))
            return refuse(QStringLiteral("含有链接或特殊文件“%1”"), shown);
        if (!name)
            return refuse(QStringLiteral("无法识别的文件名“%1”"), shown);
        const QString path = QString::fromUtf8(*name);
        // A name that is not valid UTF-8 changes when converted and converted back, so the round
        // trip catches it.
        if (path.toUtf8() != *name || hasControlCharacters(path))
            return refuse(QStringLiteral("无法识别的文件名“%1”"), shown);
        if (path.startsWith(QLatin1Char('/')))
            return refuse(QStringLiteral("含有绝对路径“%1”"), shown);
        // "./bin//x" becomes ["bin", "x"]: "." and empty parts are dropped, while ".." refuses the
        // whole package.
        QStringList parts;
        for (const QString& p : path.split(QLatin1Char('/'))) {
            if (p == QLatin1String(".."))
                return refuse(QStringLiteral("含有“..”路径“%1”"), shown);
            if (!p.isEmpty() && p != QLatin1String("."))
                parts << p;
        }
        // Any fully dropped name, "./" or ".", is skipped rather than refused.
        if (parts.isEmpty())
            continue; // the package's own top folder, "./"
        for (const QString& p : parts)
            if (IsUserDataName(p))
                return refuse(QStringLiteral("含有用户数据文件“%1”"), shown);
        // Only the first part is compared: ".update-tmp/x" is refused, "lib/.update-tmp" is
        // allowed.
        if (parts.first() == QLatin1String(kDownloadFolder) || parts.first() == QLatin1String(kKeptFolder))
            return refuse(QStringLiteral("含有升级程序自用的文件夹“%1”"), shown);
        PackageEntry entry;
        entry.path = parts.join(QLatin1Char('/'));
        entry.directory = type == QLatin1Char('d');
        bool sizeOk = false;
        entry.size = m.captured(2).toLongLong(&sizeOk);
        // Folder sizes count toward the total too. The entry whose size takes the running sum past
        // 2 GiB is the one reported.
        if (!sizeOk || entry.size < 0 || (total += entry.size) > kMaxUnpackedSize)
            return refuse(QStringLiteral("文件过大：“%1”"), shown);
        // Duplicates are found after normalising, so "./a" and "a" are the same entry.
        if (seen.contains(entry.path))
            return refuse(QStringLiteral("同一文件出现两次：“%1”"), shown);
        seen.insert(entry.path);
        // The executable must equal a file entry's normalised path exactly; a folder of that name
        // does not count.
        hasExecutable = hasExecutable || (!entry.directory && entry.path == executable);
        out.entries.push_back(entry);
    }
    // The sort after this puts parents first because a prefix always sorts before its extensions:
    // "a" < "a-b" < "a/b".
    if (!hasExecutable)
        return refuse(QStringLiteral("缺少程序文件“%1”"), executable);
    // Parents before their contents, so folders exist before files move in.
    std::sort(out.entries.begin(), out.entries.end(),
              [](const PackageEntry& a, const PackageEntry& b) { return a.path < b.path; });
    return out;
}

// Every non-folder in the unpacked tree must be a regular file named in the listing, and every
// listed file must turn up. Folders are ignored either way, and an empty string means the two
// match.
QString CheckStaged(const QString& stageDir, const std::vector<PackageEntry>& entries) {
    QSet<QString> files;
    for (const PackageEntry& e : entries)
        if (!e.directory)
            files.insert(e.path);
    const QDir stage(stageDir);
    QDirIterator it(stageDir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = stage.relativeFilePath(path);
        // Because of lstat, an unpacked link reads as Other and is refused even when its name is
        // listed.
        const Kind kind = kindOf(path);
        if (kind == Kind::Directory)
            continue;
        if (kind != Kind::File || !files.contains(rel))
            return QStringLiteral("解压出了升级包清单之外的“%1”").arg(rel);
        files.remove(rel);
    }
    // QSet order is unspecified, so which missing file is named is arbitrary.
    if (!files.isEmpty())
        return QStringLiteral("解压后缺少“%1”").arg(*files.begin());
    return {};
}

// A state file that is missing or cannot be opened reads as None, even when the kept folder
// exists.
Pending ReadPending(const QString& appDir) {
    QFile f(kept(appDir, QString::fromLatin1(kStateFile)));
    if (!f.open(QIODevice::ReadOnly))
        return Pending::None;
    // trimmed lets a trailing newline or spaces pass.
    const QByteArray s = f.readAll().trimmed();
    if (s == "installing")
        return Pending::Installing;
    if (s == "installed")
        return Pending::Installed;
    if (s == "started")
        return Pending::Started;
    // Unreadable state: the safe reading is an install that never finished.
    return Pending::Installing;
}

// None deletes the whole kept folder and always returns true. Other states go through QSaveFile,
// which commits by rename, so a reader sees the old or the new word, never a partial one. The kept
// folder must already exist.
bool WritePending(const QString& appDir, Pending state) {
    const char* text = state == Pending::Installing  ? "installing"
                       : state == Pending::Installed ? "installed"
                       : state == Pending::Started   ? "started"
                                                     : nullptr;
    if (!text) {
        DiscardKept(appDir);
        return true;
    }
    QSaveFile f(kept(appDir, QString::fromLatin1(kStateFile)));
    return f.open(QIODevice::WriteOnly) && f.write(text) > 0 && f.commit();
}

// State, journal and kept originals all go together.
void DiscardKept(const QString& appDir) { QDir(kept(appDir)).removeRecursively(); }

// Returns an empty string on success, otherwise a message. From the first mkpath on, any failure
// either discards the kept folder or rolls back.
QString Install(const QString& appDir, const QString& stageDir, const std::vector<PackageEntry>& entries) {
    const QDir app(appDir);
    // A kept folder whose state reads None is simply discarded. If rolling back an earlier install
    // fails, its journal and copies stay and nothing new is planned.
    if (kindOf(kept(appDir)) != Kind::Missing) {
        // An earlier install never confirmed: go back to the version that is known
        // to run before putting another on top of it.
        if (ReadPending(appDir) != Pending::None && !RollBack(appDir))
            return QStringLiteral("上一次升级保留的文件无法恢复");
        DiscardKept(appDir);
    }

    // Everything is checked before the first change, so a refused package leaves
    // the folder untouched.
    QStringList journal;
    QSet<QString> newFolders;
    // Folders the package names, and those its files need but it does not name.
    auto needFolder = [&](const QString& rel) {
        const Kind k = kindOf(app.filePath(rel));
        if (k == Kind::Missing && !newFolders.contains(rel)) {
            newFolders.insert(rel);
            journal << QStringLiteral("dir ") + rel;
        }
        return k == Kind::Missing || k == Kind::Directory;
    };
    for (const PackageEntry& e : entries) {
        const QStringList parts = e.path.split(QLatin1Char('/'));
        // For "a/b/c", this checks "a" and "a/b"; the last part is the entry itself.
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QString parent = parts.mid(0, i).join(QLatin1Char('/'));
            if (!needFolder(parent))
                return QStringLiteral("程序文件夹中的“%1”不是文件夹").arg(parent);
        }
        // A file entry becomes "add" only when nothing is there; a file, link or special file at
        // the path becomes "replace".
        const Kind target = kindOf(app.filePath(e.path));
        if (e.directory) {
            if (!needFolder(e.path))
                return QStringLiteral("程序文件夹中的“%1”不是文件夹").arg(e.path);
            continue;
        }
        if (target == Kind::Directory)
            return QStringLiteral("程序文件夹中的“%1”是文件夹").arg(e.path);
        const QString staged = QDir(stageDir).filePath(e.path);
        if (kindOf(staged) != Kind::File)
            return QStringLiteral("解压后缺少“%1”").arg(e.path);
        // Set-user-id and similar bits have no place in a downloaded program.
        QFile::setPermissions(staged, QFile::permissions(staged));
        journal << (target == Kind::Missing ? QStringLiteral("add ") : QStringLiteral("replace ")) + e.path;
    }

    // The state is written before the journal, so a stop in between leaves Installing with no
    // journal, which RollBack treats as nothing to undo.
    if (!QDir().mkpath(kept(appDir, QString::fromLatin1(kKeptFiles))) || !WritePending(appDir, Pending::Installing))
        return QStringLiteral("无法在程序文件夹中保留原来的文件");
    QSaveFile list(kept(appDir, QString::fromLatin1(kJournalFile)));
    if (!list.open(QIODevice::WriteOnly) || list.write(journal.join(QLatin1Char('\n')).toUtf8() + '\n') < 0 ||
        !list.commit()) {
        DiscardKept(appDir);
        return QStringLiteral("无法在程序文件夹中保留原来的文件");
    }

    // The rollback result is not looked at; the caller gets the step's message either way.
    auto fail = [&](const QString& why) {
        RollBack(appDir);
        return why;
    };
    // Steps run in journal order, which follows the sorted entries, so a "dir" line comes before
    // the files that go into it.
    for (const QString& step : journal) {
        // Split at the first space only, so a path containing spaces stays whole.
        const qsizetype space = step.indexOf(QLatin1Char(' '));
        const QString kind = step.left(space), rel = step.mid(space + 1);
        const QString target = app.filePath(rel);
        if (kind == QLatin1String("dir")) {
            if (!QDir().mkdir(target))
                return fail(QStringLiteral("无法建立文件夹“%1”").arg(rel));
            continue;
        }
        if (kind == QLatin1String("replace")) {
            // The original is kept under the same relative path: "lib/a.so" goes to
            // ".update-old/files/lib/a.so".
            const QString aside = kept(appDir, QString::fromLatin1(kKeptFiles) + QLatin1Char('/') + rel);
            if (!QDir().mkpath(QFileInfo(aside).path()) || !renamePath(target, aside))
                return fail(QStringLiteral("无法移开原来的“%1”").arg(rel));
        }
        // Both add and replace finish by renaming the staged file into place; this fails when
        // stageDir is on another file system.
        if (!renamePath(QDir(stageDir).filePath(rel), target))
            return fail(QStringLiteral("无法放入新的“%1”").arg(rel));
    }
    // Installed is written only after every step has succeeded.
    if (!WritePending(appDir, Pending::Installed))
        return fail(QStringLiteral("无法记录升级状态"));
    return {};
}

// With no readable journal there are no steps, so the kept folder is discarded and the result is
// true. It returns true only when every restore and every removal of an added file succeeded.
bool RollBack(const QString& appDir) {
    const QDir app(appDir);
    QFile list(kept(appDir, QString::fromLatin1(kJournalFile)));
    QStringList steps;
    if (list.open(QIODevice::ReadOnly))
        for (const QByteArray& line : list.readAll().split('\n'))
            if (!line.isEmpty())
                steps << QString::fromUtf8(line);
    bool ok = true;
    // Backwards, so files leave a new folder before the folder itself goes.
    for (auto it = steps.crbegin(); it != steps.crend(); ++it) {
        const qsizetype space = it->indexOf(QLatin1Char(' '));
        const QString kind = it->left(space), rel = it->mid(space + 1);
        // Unsafe paths are skipped without affecting the result.
        if (!isSafeRelative(rel))
            continue;
        const QString target = app.filePath(rel);
        if (kind == QLatin1String("replace")) {
            const QString aside = kept(appDir, QString::fromLatin1(kKeptFiles) + QLatin1Char('/') + rel);
            // No kept copy means the install stopped before moving this file.
            if (kindOf(aside) == Kind::Missing)
                continue;
            // The new file is removed first; its own failure is not counted, only the rename that
            // follows.
            if (kindOf(target) == Kind::File)
                removeFile(target);
            // The rename is evaluated before ok, so every remaining step is still tried after an
            // earlier failure.
            ok = renamePath(aside, target) && ok;
        } else if (kind == QLatin1String("add")) {
            if (kindOf(target) == Kind::File)
                ok = removeFile(target) && ok;
        } else if (kind == QLatin1String("dir")) {
            // rmdir only removes an empty folder, and its result never affects ok.
            QDir().rmdir(target); // left alone when something else was put in it
        }
    }
    // On failure the state, journal and kept copies remain for a later attempt.
    if (ok)
        DiscardKept(appDir);
    return ok;
}

} // namespace velmora::update
