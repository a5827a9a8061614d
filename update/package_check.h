#pragma once

#include "update/install_journal.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace velmora::update {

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

/// The arguments that make tar print the listing CheckListing reads (run in the C
/// locale), for the package file.
QStringList ListingArguments(const QString& package);

/// Runs tar in the C locale with a time limit. Its standard output goes to output
/// when given. False when tar could not run, timed out or failed.
bool RunTar(const QStringList& arguments, QByteArray* output);

/// Judges a package by tar's listing (see ListingArguments), before anything is
/// unpacked: only regular files and folders, nothing absolute or with a ".." part,
/// none of the user's files (userFiles, with their -wal/-shm/-journal companions,
/// in any folder and any case), none of the updater's own folders, and the
/// program's executable among the files at the top. Entries come sorted by path.
Listing CheckListing(const QByteArray& verboseListing, const QString& executable, const QStringList& userFiles);

/// After unpacking into stageDir: nothing there that the listing did not promise
/// (a link, a device, a file not listed). "" when the staged tree is as listed.
QString CheckStaged(const QString& stageDir, const std::vector<PackageEntry>& entries);

/// True for the user's file names and their companion files.
bool IsUserDataName(const QString& fileName, const QStringList& userFiles);

/// What VerifyPackage checks a downloaded package against.
struct PackageToCheck {
    QString packageFile;   ///< the downloaded .tar.gz, its size already checked
    QByteArray sha256;     ///< the SHA-256 announced for it (raw bytes)
    QByteArray signature;  ///< the text of its .minisig
    QString publicKey;     ///< the maker's, as in minisign.pub
    QString version;       ///< the version update.inf announced
    QString executable;    ///< must be at the top of the package
    QStringList userFiles; ///< never in a package
    QString stageDir;      ///< where it is unpacked; must not exist yet
};

struct CheckedPackage {
    std::vector<PackageEntry> entries; ///< what to install, when problem is empty
    QString problem;                   ///< the whole message for the user, in Chinese
};

/// The SHA-256, the maker's signature and the version it names, the listing, the
/// unpacking and the unpacked tree, in that order; stops at the first problem. Reads files and
/// runs tar: call it off the UI thread.
CheckedPackage VerifyPackage(const PackageToCheck& package);

/// The entries as the install journal plans them.
std::vector<PlannedEntry> ToPlanned(const std::vector<PackageEntry>& entries);

} // namespace velmora::update
