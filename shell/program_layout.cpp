/*
 * Resolves where the program's modules and template folders are, relative to the executable's
 * folder, and decides whether the copy belongs to a package manager.
 */
#include "shell/program_layout.h"

#include <QDir>
#include <QFileInfo>

namespace velmora::shell {

// Prefers the file beside the executable, then the installed one. If neither exists, it returns
// the path beside the executable.
QString ProgramLayout::modulePath(const QString& fileName) const {
    const QString beside = QDir(programDir).filePath(fileName);
    if (QFileInfo::exists(beside))
        return beside;
    const QString installed = QDir(installedModuleDir()).filePath(fileName);
    return QFileInfo::exists(installed) ? installed : beside;
}

QString ProgramLayout::installedModuleDir() const {
    return QDir::cleanPath(QDir(programDir).filePath(QStringLiteral(VELMORA_MODULE_DIR_FROM_BIN)));
}

QStringList ProgramLayout::templateFolders() const {
    const QDir dir(programDir);
    return {QDir::cleanPath(dir.filePath(QStringLiteral(VELMORA_TEMPLATE_DIR_FROM_BIN))),
            QDir::cleanPath(dir.filePath(QStringLiteral("../fresh")))};
}

bool ProgramLayout::packageManaged() const {
    const QString module = QStringLiteral("velmora-article.so");
    // A module found anywhere other than beside the executable means an installed copy.
    if (modulePath(module) != QDir(programDir).filePath(module))
        return true;
    const QString canonical = QFileInfo(programDir).canonicalFilePath();
    // The canonical path follows symlinks; it is empty for a folder that does not exist, in which
    // case programDir is checked as given.
    return IsPackageManagedFolder(canonical.isEmpty() ? programDir : canonical);
}

bool IsPackageManagedFolder(const QString& folder) {
    // The added slash makes "/usr" itself match, keeps "/usrx" from matching, and turns
    // "/usr/local" into "/usr/local/" so it is excluded.
    const QString clean = QDir::cleanPath(folder) + QLatin1Char('/');
    return clean.startsWith(QLatin1String("/usr/")) && !clean.startsWith(QLatin1String("/usr/local/"));
}

} // namespace velmora::shell
