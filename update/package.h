#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace velmora::update {

/// Working folders inside the program folder, so every move is a rename on one
/// file system: the download and its unpacked files, and the files an install
/// replaced, kept until the new version has shown its main window.
inline constexpr const char* kDownloadFolder = ".update-tmp";
inline constexpr const char* kKeptFolder = ".update-old";

/// One member of an update package, by its path relative to the program folder.
struct PackageEntry {
    QString path; ///< "/"-separated, no "." or ".." parts, no leading "/"
    bool directory = false;
    qint64 size = 0;
};

struct Listing {
    std::vector<PackageEntry> entries;
    QString problem; ///< set (in Chinese, for the user) when the package must be refused
};

/// Judges a package by the output of `tar -tzvPf PACKAGE --numeric-owner
/// --quoting-style=escape` in the C locale, before anything is unpacked: only
/// regular files and folders, nothing absolute or with a ".." part, none of the
/// user's data files, and the program's executable among the files.
Listing CheckListing(const QByteArray& verboseListing, const QString& executable);

/// After unpacking into stageDir: nothing there that the listing did not promise
/// (a link, a device, a file not listed). "" when the staged tree is as listed.
QString CheckStaged(const QString& stageDir, const std::vector<PackageEntry>& entries);

/// Moves the staged files into appDir, each by a rename, keeping every file it
/// replaces in kKeptFolder and writing down each step first, so RollBack can undo
/// an install cut short at any point. On failure the install is undone and the
/// reason returned; "" on success, with the install pending confirmation.
QString Install(const QString& appDir, const QString& stageDir, const std::vector<PackageEntry>& entries);

/// Where an install stands, as recorded in kKeptFolder.
enum class Pending {
    None,       ///< no install waiting for confirmation
    Installing, ///< an install was cut short
    Installed,  ///< installed, the new version not yet started
    Started     ///< the new version was started but never confirmed
};
Pending ReadPending(const QString& appDir);
bool WritePending(const QString& appDir, Pending state);

/// Puts back the files kept aside by the last install and removes the ones it
/// added. True when the folder is as before the install (or there was nothing to
/// undo); on false the kept files stay where they are.
bool RollBack(const QString& appDir);

/// Forgets the last install: the kept files are deleted.
void DiscardKept(const QString& appDir);

/// True for the names of the user's databases and their companion files.
bool IsUserDataName(const QString& fileName);

} // namespace velmora::update
