#pragma once

// The install journal: how an update moves files into the program folder, and how
// the folder is put back when the new version does not start. Plain C++ without Qt
// on purpose: the launcher (launcher.cpp) links this file alone, so recovery never
// depends on the libraries or the code of the version being recovered from.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::update {

/// Working folders inside the program folder, so every move is a rename on one
/// file system: the download and its unpacked files, and the journal with copies of
/// the files an install replaced, kept until the new version has shown its window.
inline constexpr const char* kDownloadFolder = ".update-tmp";
inline constexpr const char* kKeptFolder = ".update-old";

/// The program the launcher starts, beside the launcher in the program folder.
inline constexpr const char* kProgramFile = "velmora-bin";
/// Set by the launcher for the program it starts: recovery is then the launcher's.
inline constexpr const char* kLaunchedVariable = "VELMORA_LAUNCHED";

/// One change an install makes to the program folder, written down before it is
/// made. One line of the journal each: "dir PATH", "add PATH" or "replace PATH".
struct JournalStep {
    enum class Kind { Folder, Add, Replace };
    Kind kind = Kind::Add;
    std::string path; ///< relative to the program folder, "/"-separated

    std::string format() const;
    /// nullopt for an unknown kind or a path that could lead outside the folder
    /// (absolute, "." or ".." parts, empty parts, control characters, the
    /// updater's own folders): a damaged journal never touches anything else.
    static std::optional<JournalStep> parse(std::string_view line);
    bool operator==(const JournalStep&) const = default;
};

/// Where an install stands, as recorded in kKeptFolder.
enum class Pending {
    None,       ///< no install waiting for confirmation
    Installing, ///< an install was cut short
    Installed,  ///< installed, the new version not yet started
    Started     ///< the new version was started but has not confirmed
};
Pending ReadPending(const std::string& appDir);
/// Writes the state atomically; None forgets the install (state first, then the
/// kept copies). False when the state could not be written.
bool WritePending(const std::string& appDir, Pending state);

/// A member of a checked package: a file or a folder.
struct PlannedEntry {
    std::string path;
    bool directory = false;
};

struct InstallPlan {
    enum class Problem {
        None,
        NotAFolder, ///< path is a file (or a link) in the folder where the package has a folder
        IsAFolder,  ///< path is a folder where the package has a file
        NotStaged   ///< path is missing from the unpacked package
    };
    std::vector<JournalStep> steps;
    Problem problem = Problem::None;
    std::string path; ///< what the problem is about
};

/// The steps that put the staged package into appDir, or why the folder does not
/// fit it. Looks, changes nothing. Entries sorted by path (parents first).
InstallPlan PlanInstall(const std::string& appDir, const std::string& stageDir,
                        const std::vector<PlannedEntry>& entries);

struct InstallOutcome {
    enum class Result {
        Installed,     ///< every step made, waiting for the new version's first start
        Untouched,     ///< nothing was changed (the journal could not be written)
        EarlierStuck,  ///< an earlier unconfirmed install could not be undone; nothing new changed
        RolledBack,    ///< a step failed and the folder is as before
        RollBackFailed ///< a step failed and putting the folder back failed too
    };
    Result result = Result::Untouched;
    std::optional<JournalStep> failed; ///< the step that failed, when one did
};

/// Makes the steps, writing the journal first. A file is replaced by renaming the
/// new one over it, after keeping a hard link (or, where links are not possible, a
/// copy) of the old one in kKeptFolder: at every instant each path holds the old or
/// the new file, never nothing. On a failed step the install is rolled back.
InstallOutcome ApplyInstall(const std::string& appDir, const std::string& stageDir,
                            const std::vector<JournalStep>& steps);

struct RollBackOutcome {
    bool cleared = false; ///< the folder is as before the install and the state is gone
    int changed = 0;      ///< files put back or removed
};
/// Undoes the journal's steps, last first. On failure the journal and the kept
/// copies stay, so a later start can try again.
RollBackOutcome RollBack(const std::string& appDir);

/// Deletes the kept folder outright.
void DiscardKept(const std::string& appDir);

enum class Recovery {
    Nothing,       ///< no install pending; the folder is as it is
    FirstStart,    ///< the new version's first start: it must confirm
    RolledBack,    ///< the previous version's files were put back
    RollBackFailed ///< they could not be; the folder may hold a mix of both
};
/// Call at process start, holding a FolderLock: a first start is marked as tried;
/// a start tried and never confirmed, or an install cut short, is rolled back.
/// RolledBack only when a file really was put back and the state is cleared, so a
/// caller that restarts on it never restarts in a loop.
Recovery RecoverAtStart(const std::string& appDir);

/// The new version works: its install is forgotten and the kept copies deleted.
void ConfirmStarted(const std::string& appDir);

/// An exclusive lock on the program folder (flock on the folder itself, so nothing
/// is written for it), held from reading the state until the new version confirms
/// or exits: a second copy started meanwhile waits instead of rolling back a
/// working update. Not held when the folder cannot be opened.
class FolderLock {
public:
    explicit FolderLock(const std::string& dir);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool held() const { return m_fd >= 0; }
    void release();

private:
    int m_fd = -1;
};

/// For tests only: called before each change the journal code makes to the folder
/// ("mkdir", "keep", "move", "restore", "remove", "state"), with the path; returning
/// false makes that change fail as if the file system refused it. Empty: none.
using FileChangeFilter = std::function<bool(std::string_view change, const std::string& path)>;
void SetFileChangeFilterForTests(FileChangeFilter filter);

} // namespace velmora::update
