#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace velmora::shell {

/// True when a file can be made in the folder (tried, not read from its mode, so a
/// read-only mount counts as read-only whoever runs the program).
bool CanWriteIn(const QString& folder);

/// What decides where the user's files (nd.cfg, cd.cfg, velmora.ini) live.
struct DataFolderRequest {
    QString programDir;          ///< the executable's folder
    QString explicitDir;         ///< from --data-dir; "" when not given
    QString userDataHome;        ///< $XDG_DATA_HOME, or its default ~/.local/share
    QStringList templateFolders; ///< where fresh nd.cfg and cd.cfg are, most specific first
    std::function<bool(const QString&)> writable = CanWriteIn;
};

/// The folder chosen, and what choosing it did.
struct DataFolder {
    QString path;          ///< absolute
    QStringList laid;      ///< files laid fresh in it by this start
    QString notice;        ///< what the user must be told; "" for nothing
    bool failed = false;   ///< a database could not be laid, or the folder made
    bool portable = false; ///< the files beside the executable are used
};

/// Chooses the data folder: the one given explicitly; else the executable's own when
/// it holds nd.cfg and is writable (a copy in a folder of its own, the build folder);
/// else $XDG_DATA_HOME/velmora. A chosen folder other than the executable's is made
/// if missing, and each database missing there is laid from the first template
/// folder that has it (from the executable's folder first when that holds the files
/// but cannot be written, so its news carries over); nothing is ever overwritten.
/// Failures end up in notice, never in an exception: the window then reports the
/// missing database as it does for any copy.
DataFolder ChooseDataFolder(const DataFolderRequest& request);

} // namespace velmora::shell
