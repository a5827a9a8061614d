#pragma once

#include <QString>
#include <QStringList>

namespace velmora::shell {

/// Where the program's own files are, for a copy run from its build folder or a
/// folder of its own (everything beside the executable) and for an installed copy
/// (the modules in a library folder of the program's own, the templates of the
/// databases under share/velmora). Paths are relative to the executable's folder.
struct ProgramLayout {
    QString programDir; ///< the executable's folder

    /// The file of a module of the program (velmora-article.so, velmora.so): the
    /// first that exists of beside the executable and the installed library folder;
    /// when neither exists, the one beside the executable (so an error names it).
    QString modulePath(const QString& fileName) const;
    /// The library folder of an installed copy.
    QString installedModuleDir() const;
    /// Folders holding fresh nd.cfg and cd.cfg, most specific first: the installed
    /// templates, then the build's own.
    QStringList templateFolders() const;
    /// True for an installed copy (its modules not beside the executable but in
    /// the installed library folder), and for any copy under /usr but not
    /// /usr/local: such a copy is updated by the package manager or whoever
    /// installed it, never by itself.
    bool packageManaged() const;
};

/// True for a folder under /usr that is not under /usr/local.
bool IsPackageManagedFolder(const QString& folder);

} // namespace velmora::shell
