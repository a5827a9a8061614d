#include "shell/data_folder.h"

#include "config/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace velmora::shell {
namespace {

const QStringList& databaseFiles() {
    static const QStringList files{QString::fromLatin1(settings::kNewsFile),
                                   QString::fromLatin1(settings::kCatalogueFile)};
    return files;
}

// Installed templates are read-only to the user; the copy must be theirs to write.
bool copyAsOwn(const QString& from, const QString& to) {
    if (!QFile::copy(from, to))
        return false;
    return QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

// Lays each missing database from the first source folder that has it. A write-ahead
// log beside a source file holds part of its content, so it travels with it.
void layMissing(DataFolder& folder, const QStringList& sources) {
    const QDir target(folder.path);
    for (const QString& name : databaseFiles()) {
        // An empty file holds nothing (a copy that failed, a disk that filled): it is
        // laid again, unless a write-ahead log beside it holds its content.
        const QFileInfo existing(target.filePath(name));
        const QFileInfo log(target.filePath(name + QStringLiteral("-wal")));
        if (existing.exists() && (!existing.isFile() || existing.size() > 0 || (log.exists() && log.size() > 0) ||
                                  !QFile::remove(existing.filePath())))
            continue;
        bool found = false;
        for (const QString& source : sources) {
            const QDir from(source);
            if (!QFileInfo(from.filePath(name)).isFile())
                continue;
            found = true;
            const QString wal = name + QStringLiteral("-wal");
            if (QFileInfo::exists(from.filePath(wal)) && !QFileInfo::exists(target.filePath(wal)))
                copyAsOwn(from.filePath(wal), target.filePath(wal));
            if (copyAsOwn(from.filePath(name), target.filePath(name)))
                folder.laid << name;
            else {
                folder.notice +=
                    QStringLiteral("无法在“%1”中建立 %2。").arg(QDir::toNativeSeparators(folder.path), name);
                folder.failed = true;
            }
            break;
        }
        if (!found) {
            folder.notice += QStringLiteral("找不到新的 %1，程序的安装不完整。").arg(name);
            folder.failed = true;
        }
    }
}

} // namespace

bool CanWriteIn(const QString& folder) {
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".velmora-write-XXXXXX")));
    return probe.open();
}

DataFolder ChooseDataFolder(const DataFolderRequest& request) {
    DataFolder folder;
    QStringList sources = request.templateFolders;
    bool readOnlyCopy = false;
    if (!request.explicitDir.isEmpty()) {
        folder.path = QDir(request.explicitDir).absolutePath();
    } else {
        const QDir program(request.programDir);
        if (QFileInfo::exists(program.filePath(QString::fromLatin1(settings::kNewsFile)))) {
            if (request.writable(request.programDir)) {
                folder.path = program.absolutePath();
                folder.portable = true;
                return folder;
            }
            sources.prepend(program.absolutePath());
            readOnlyCopy = true;
        }
        folder.path = QDir(request.userDataHome).absoluteFilePath(QStringLiteral("velmora"));
        if (readOnlyCopy)
            folder.notice =
                QStringLiteral("程序所在的文件夹“%1”不能写入，资讯数据改存在“%2”。")
                    .arg(QDir::toNativeSeparators(program.absolutePath()), QDir::toNativeSeparators(folder.path));
    }
    folder.path = QDir::cleanPath(folder.path);
    if (!QDir().mkpath(folder.path)) {
        folder.notice += QStringLiteral("无法建立数据文件夹“%1”。").arg(QDir::toNativeSeparators(folder.path));
        folder.failed = true;
        return folder;
    }
    layMissing(folder, sources);
    return folder;
}

} // namespace velmora::shell
