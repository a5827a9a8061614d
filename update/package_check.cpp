/*
 * Checks a downloaded update package in stages before any of it reaches the program folder.
 * VerifyPackage compares the SHA-256 with the announced one, verifies the signature and the
 * version it names, lists the archive with RunTar and judges the listing with CheckListing,
 * unpacks into the stage folder, and then checks the unpacked tree against the listing with
 * CheckStaged. Each stage stops at the first problem with a message for the user and empties the
 * entries. On success it returns the entries sorted by path, which ToPlanned turns into what the
 * install journal plans.
 */
#include "update/package_check.h"

#include "update/signature.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <optional>
#include <sys/stat.h>

namespace velmora::update {
namespace {

// Two minutes, applied to each tar run on its own: the listing and the unpacking each get the full
// limit.
constexpr int kTarTimeoutMs = 120000;
// A package far beyond this is not a program folder; refusing it keeps a bad
// package from filling the disk while unpacking.
constexpr qint64 kMaxUnpackedSize = qint64(2) * 1024 * 1024 * 1024;

// lstat: a link is reported as a link, never as what it points to.
enum class Kind { Missing, File, Directory, Other };
// Missing stands for any lstat failure, not only a path that is absent. Other covers links,
// devices, pipes and sockets, and CheckStaged refuses all of them.
Kind kindOf(const QString& path) {
    struct stat st {};
    // encodeName gives the bytes of the name as the file system stores them, so names that are not
    // ASCII reach lstat unchanged.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return Kind::Missing;
    if (S_ISREG(st.st_mode))
        return Kind::File;
    if (S_ISDIR(st.st_mode))
        return Kind::Directory;
    return Kind::Other;
}

// GNU tar's "escape" quoting: backslash escapes and three-digit octal bytes.
std::optional<QByteArray> unescape(const QByteArray& quoted) {
    // Example: "a\040b" becomes "a b", since octal 040 is 32, a space. A backslash at the end, an
    // unknown escape or bad octal digits give nullopt, which the caller treats as an unreadable
    // name.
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
        // The two strings pair up by position: 'n' is at index 4 in kFrom, and kTo[4] is a
        // newline.
        static const QByteArray kFrom = "\\abfnrtv?", kTo = "\\\a\b\f\n\r\t\v?";
        if (const qsizetype k = kFrom.indexOf(e); k >= 0) {
            out += kTo[k];
        } else if (e >= '0' && e <= '7' && i + 2 < quoted.size()) {
            bool ok = false;
            out += static_cast<char>(quoted.mid(i, 3).toInt(&ok, 8));
            if (!ok)
                return std::nullopt;
            // Together with the loop's ++i, this moves past all three digits.
            i += 2;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// Counts UTF-16 units below 0x20 and DEL. An escaped name such as "\012" decodes to a newline,
// which would split the name across lines in messages.
bool hasControlCharacters(const QString& s) {
    return std::any_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

} // namespace

// Compares whole names only, without case, against each base and its three companions. With
// userFiles {"notes.db"}, "NOTES.db-wal" matches. An empty list never matches. Callers pass one
// path part at a time.
bool IsUserDataName(const QString& fileName, const QStringList& userFiles) {
    for (const QString& base : userFiles)
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            if (fileName.compare(base + QLatin1String(suffix), Qt::CaseInsensitive) == 0)
                return true;
    return false;
}

// -v adds the type and size columns that CheckListing reads. -P keeps a leading "/" so that
// absolute names are shown and can be refused. --numeric-owner makes the owner a single token, and
// escape quoting keeps each name on one line.
QStringList ListingArguments(const QString& package) {
    return {QStringLiteral("-tzvPf"), package, QStringLiteral("--numeric-owner"),
            QStringLiteral("--quoting-style=escape")};
}

// tar's listing must be in one known format whatever the user's locale.
bool RunTar(const QStringList& arguments, QByteArray* output) {
    QProcess tar;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LC_ALL=C fixes the date format and the wording, whatever the user's locale.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    tar.setProcessEnvironment(env);
    tar.start(QStringLiteral("tar"), arguments);
    // A tar that never started or ran past the limit is killed and reaped, so no process outlives
    // the QProcess.
    if (!tar.waitForStarted() || !tar.waitForFinished(kTarTimeoutMs)) {
        tar.kill();
        tar.waitForFinished();
        return false;
    }
    if (output)
        *output = tar.readAllStandardOutput();
    // A crash or a nonzero exit code counts as failure, even when some output was read.
    return tar.exitStatus() == QProcess::NormalExit && tar.exitCode() == 0;
}

Listing CheckListing(const QByteArray& verboseListing, const QString& executable, const QStringList& userFiles) {
    Listing out;
    // Clears the entries so that a refused package never returns a partial list. The offending
    // name fills %1.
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
        // fromLatin1 maps each byte to exactly one character, so capturedStart(3) is also the byte
        // offset of the name within raw.
        const QRegularExpressionMatch m = line.match(QString::fromLatin1(raw));
        if (!m.hasMatch())
            return refuse(QStringLiteral("无法识别的内容：%1"), QString::fromUtf8(raw));
        const QChar type = m.captured(1).at(0);
        const qsizetype nameStart = m.capturedStart(3);
        const auto name = unescape(raw.mid(nameStart));
        const QString shown = QString::fromUtf8(raw.mid(nameStart));
        // Only regular files ('-') and folders ('d') pass. Hard links, symbolic links, devices and
        // the rest are refused before their names are even decoded.
        if (type != QLatin1Char('-') && type != QLatin1Char('d'))
            return refuse(QStringLiteral("含有链接或特殊文件“%1”"), shown);
        if (!name)
            return refuse(QStringLiteral("无法识别的文件名“%1”"), shown);
        const QString path = QString::fromUtf8(*name);
        // Round-tripping refuses invalid UTF-8: invalid bytes decode to replacement characters,
        // and those do not encode back to the same bytes.
        if (path.toUtf8() != *name || hasControlCharacters(path))
            return refuse(QStringLiteral("无法识别的文件名“%1”"), shown);
        // This can only happen because -P keeps the leading "/".
        if (path.startsWith(QLatin1Char('/')))
            return refuse(QStringLiteral("含有绝对路径“%1”"), shown);
        // Empty and "." parts are dropped, so "./bin//x" becomes "bin/x". A ".." anywhere in the
        // name refuses the package.
        QStringList parts;
        for (const QString& p : path.split(QLatin1Char('/'))) {
            if (p == QLatin1String(".."))
                return refuse(QStringLiteral("含有“..”路径“%1”"), shown);
            if (!p.isEmpty() && p != QLatin1String("."))
                parts << p;
        }
        if (parts.isEmpty())
            continue; // the package's own top folder, "./"
        // Every part is checked, so a user file deep in a subfolder, or a folder named like one,
        // is also refused.
        for (const QString& p : parts)
            if (IsUserDataName(p, userFiles))
                return refuse(QStringLiteral("含有用户数据文件“%1”"), shown);
        // Only the first part is compared, and with case, unlike the user files.
        if (parts.first() == QLatin1String(kDownloadFolder) || parts.first() == QLatin1String(kKeptFolder))
            return refuse(QStringLiteral("含有升级程序自用的文件夹“%1”"), shown);
        PackageEntry entry;
        entry.path = parts.join(QLatin1Char('/'));
        entry.directory = type == QLatin1Char('d');
        bool sizeOk = false;
        entry.size = m.captured(2).toLongLong(&sizeOk);
        // total grows only after the size parses and is not negative. Example: two files of 1.5
        // GiB each bring total to 3 GiB at the second one, which is then refused under its own
        // name.
        if (!sizeOk || entry.size < 0 || (total += entry.size) > kMaxUnpackedSize)
            return refuse(QStringLiteral("文件过大：“%1”"), shown);
        // Duplicates are found after normalising, so "./a" and "a" collide.
        if (seen.contains(entry.path))
            return refuse(QStringLiteral("同一文件出现两次：“%1”"), shown);
        seen.insert(entry.path);
        // The whole normalised path must equal executable, so an executable given without a "/"
        // has to sit at the top of the package.
        hasExecutable = hasExecutable || (!entry.directory && entry.path == executable);
        out.entries.push_back(entry);
    }
    // This also refuses an empty listing.
    if (!hasExecutable)
        return refuse(QStringLiteral("缺少程序文件“%1”"), executable);
    // Parents before their contents, so folders exist before files move in.
    std::sort(out.entries.begin(), out.entries.end(),
              [](const PackageEntry& a, const PackageEntry& b) { return a.path < b.path; });
    return out;
}

// Walks the whole stage, hidden entries included. Every entry that is not a folder must be a
// regular file the listing promised, and each one is struck off as it is seen. Folders are skipped
// whether or not they were listed. Anything the listing promised but tar did not produce is
// reported afterwards.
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
        // kindOf uses lstat, so a link reached during the walk is reported as Other and refused,
        // not judged by its target.
        const Kind kind = kindOf(path);
        if (kind == Kind::Directory)
            continue;
        if (kind != Kind::File || !files.contains(rel))
            return QStringLiteral("解压出了升级包清单之外的“%1”").arg(rel);
        files.remove(rel);
    }
    // Only one missing name is reported, and which one depends on the set's order.
    if (!files.isEmpty())
        return QStringLiteral("解压后缺少“%1”").arg(*files.begin());
    return {};
}

std::vector<PlannedEntry> ToPlanned(const std::vector<PackageEntry>& entries) {
    std::vector<PlannedEntry> out;
    out.reserve(entries.size());
    for (const PackageEntry& e : entries)
        out.push_back({QFile::encodeName(e.path).toStdString(), e.directory});
    return out;
}

// The order matters. The cheap hash comes first, and tar never reads data whose signature and
// version have not passed. Nothing is unpacked before the listing is accepted, and the unpacked
// tree is checked last.
CheckedPackage VerifyPackage(const PackageToCheck& p) {
    CheckedPackage out;
    auto refuse = [&out](const QString& text) {
        out.entries.clear();
        out.problem = text;
        return out;
    };
    QCryptographicHash sha256(QCryptographicHash::Sha256);
    // The file is opened inside the if and closed at its end. An open failure, a read failure or a
    // different digest all refuse the package.
    if (QFile file(p.packageFile);
        !file.open(QIODevice::ReadOnly) || !sha256.addData(&file) || sha256.result() != p.sha256)
        return refuse(QStringLiteral("下载的升级文件 SHA-256 校验值不符，已删除下载的文件。"));
    // The verdict stays Malformed when the file cannot be opened or the public key cannot be read.
    SignatureCheck verdict = SignatureCheck::Malformed;
    QByteArray trustedComment;
    // The file is opened again so that it is read from its start, since VerifySignature reads data
    // from its current position onward.
    if (QFile file(p.packageFile); file.open(QIODevice::ReadOnly))
        if (const auto key = ReadPublicKey(p.publicKey))
            verdict = VerifySignature(*key, p.signature, file, &trustedComment);
    if (verdict != SignatureCheck::Valid)
        return refuse(
            QStringLiteral("升级文件的签名验证失败：%1。已删除下载的文件，没有安装。").arg(Describe(verdict)));
    // update.inf is not signed: without this, a server could offer an older,
    // genuinely signed package as the newer version and have it installed.
    const std::optional<QString> signedVersion = SignedVersion(trustedComment);
    if (!signedVersion)
        return refuse(
            QStringLiteral("升级文件的签名没有以规定的格式注明版本，不能证明它是 %1 版。已删除下载的文件，没有安装。")
                .arg(p.version));
    // Both versions are compared as plain text.
    if (*signedVersion != p.version)
        return refuse(QStringLiteral("升级文件的签名是为 %1 版所作，不能证明它是 %2 版。已删除下载的文件，没有安装。")
                          .arg(*signedVersion, p.version));

    QByteArray listingText;
    if (!RunTar(ListingArguments(p.packageFile), &listingText))
        return refuse(QStringLiteral("无法读取下载的升级包，已删除下载的文件，没有安装。"));
    Listing listing = CheckListing(listingText, p.executable, p.userFiles);
    if (!listing.problem.isEmpty())
        return refuse(QStringLiteral("升级包内容不安全：%1。已删除下载的文件，没有安装。").arg(listing.problem));

    // The two --no-same options leave the files owned by the running user, with the user's umask
    // applied, whatever the archive records.
    if (!QDir().mkpath(p.stageDir) ||
        !RunTar({QStringLiteral("-xzf"), p.packageFile, QStringLiteral("-C"), p.stageDir,
                 QStringLiteral("--no-same-owner"), QStringLiteral("--no-same-permissions")},
                nullptr))
        return refuse(QStringLiteral("无法解开下载的升级包，已删除下载的文件，没有安装。"));
    if (const QString problem = CheckStaged(p.stageDir, listing.entries); !problem.isEmpty())
        return refuse(QStringLiteral("升级包内容不安全：%1。已删除下载的文件，没有安装。").arg(problem));
    out.entries = std::move(listing.entries);
    return out;
}

} // namespace velmora::update
