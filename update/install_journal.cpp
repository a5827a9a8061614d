/*
 * Installs staged files into a program folder so that a power cut at any moment can be undone.
 * PlanInstall checks the folder and turns package entries into journal steps. ApplyInstall writes
 * the journal and then the state "installing" before its first change. Each replaced file is kept
 * aside before the new one is renamed over it. RollBack reads the journal and undoes its steps in
 * reverse. RecoverAtStart moves the state from installed to started, and ConfirmStarted clears it,
 * or an unconfirmed start is rolled back. FolderLock holds an exclusive flock on a folder, and
 * tests can make chosen changes fail through the filter.
 */
#include "update/install_journal.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::update {
namespace {

namespace fs = std::filesystem;

// Holds one line: installing, installed or started. A missing file means no install is pending.
constexpr const char* kStateFile = "state";
// One step per line, in the form "dir|add|replace <relative path>".
constexpr const char* kJournalFile = "journal";
constexpr const char* kKeptFiles = "files";
// A 64 KiB buffer that copyFile keeps on the stack.
constexpr std::size_t kCopyChunk = 1 << 16;

FileChangeFilter& filter() {
    static FileChangeFilter f;
    return f;
}

// With no filter installed, every change is allowed. A test filter that returns false makes that
// change fail as if the system call had failed.
bool allowed(std::string_view change, const std::string& path) { return !filter() || filter()(change, path); }

std::string join(const std::string& dir, const std::string& name) { return dir + "/" + name; }
std::string keptDir(const std::string& appDir) { return join(appDir, kKeptFolder); }
// For rel "lib/a.so" this is appDir/kKeptFolder/files/lib/a.so, so kept copies mirror the
// program's layout.
std::string keptCopy(const std::string& appDir, const std::string& rel) {
    return join(join(keptDir(appDir), kKeptFiles), rel);
}

// lstat: a link is reported as a link, never as what it points to.
enum class Kind { Missing, File, Directory, Other };
Kind kindOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return Kind::Missing;
    if (S_ISREG(st.st_mode))
        return Kind::File;
    if (S_ISDIR(st.st_mode))
        return Kind::Directory;
    return Kind::Other;
}

// Durable before the next step relies on it: a power cut must not leave a state
// that points at changes the disk never saw.
void syncPath(const std::string& path) {
    // Opening read-only also works for a folder, which lets a rename inside it be made durable.
    // Failures to open or sync are ignored.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// A path without a slash has "." as its parent.
std::string parentOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Writes to path + ".new", syncs that file, renames it over path, then syncs the folder. A reader
// therefore sees either the old text or the new text complete, never a partial file.
bool writeAtomically(const std::string& path, const std::string& text) {
    const std::string temp = path + ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out.write(text.data(), static_cast<std::streamsize>(text.size())) || !out.flush())
            return false;
    }
    syncPath(temp);
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    syncPath(parentOf(path));
    return true;
}

// Creates every missing folder above path. It returns false only when creation reports an error.
bool makeParents(const std::string& path) {
    std::error_code ec;
    fs::create_directories(fs::path(parentOf(path)), ec);
    return !ec;
}

// Copies in 64 KiB reads and keeps only the source's permission bits (mode & 0777). A short write,
// a failed fsync or a failed close counts as a failure and removes the partial target.
bool copyFile(const std::string& from, const std::string& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat st {};
    ::fstat(in, &st);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 0777);
    bool ok = out >= 0;
    char buffer[kCopyChunk];
    while (ok) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0)
            break;
        ok = n > 0 && ::write(out, buffer, static_cast<size_t>(n)) == n;
    }
    ok = ok && ::fsync(out) == 0;
    if (out >= 0)
        ok = ::close(out) == 0 && ok;
    ::close(in);
    if (!ok)
        ::unlink(to.c_str());
    return ok;
}

// The old file stays where it is; the kept copy is a second name for it, or a copy
// where the file system has no hard links.
bool keepCopy(const std::string& appDir, const std::string& rel) {
    const std::string target = join(appDir, rel), aside = keptCopy(appDir, rel);
    if (!allowed("keep", rel) || !makeParents(aside))
        return false;
    ::unlink(aside.c_str()); // left by an attempt cut short
    // A hard link shares the file's inode. RollBack later uses that to tell "not replaced yet"
    // from "replaced".
    if (::link(target.c_str(), aside.c_str()) == 0)
        return true;
    return copyFile(target, aside);
}

// A path is rejected when it is empty or absolute, or has control characters, an empty part, "."
// or "..". It is also rejected when its first part is the download or kept folder. Example: "a//b"
// and "a/" hold an empty part and are rejected, while "lib/x.so" passes.
bool hasUnsafePart(std::string_view path) {
    if (path.empty() || path.front() == '/')
        return true;
    for (const char c : path)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return true;
    std::size_t start = 0;
    bool first = true;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return true;
        if (first && (part == kDownloadFolder || part == kKeptFolder))
            return true;
        first = false;
        start = end + 1;
    }
    return false;
}

// A missing journal gives no steps. Lines that do not parse are skipped.
std::vector<JournalStep> readJournal(const std::string& appDir) {
    std::vector<JournalStep> steps;
    std::ifstream in(join(keptDir(appDir), kJournalFile), std::ios::binary);
    std::string line;
    while (std::getline(in, line))
        if (auto step = JournalStep::parse(line))
            steps.push_back(*step);
    return steps;
}

} // namespace

std::string JournalStep::format() const {
    switch (kind) {
    case Kind::Folder: return "dir " + path;
    case Kind::Add: return "add " + path;
    case Kind::Replace: return "replace " + path;
    }
    return {};
}

// The kind is the text before the first space. The rest, spaces included, is the path, which must
// pass hasUnsafePart.
std::optional<JournalStep> JournalStep::parse(std::string_view line) {
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    const std::string_view kind = line.substr(0, space), path = line.substr(space + 1);
    JournalStep step;
    if (kind == "dir")
        step.kind = Kind::Folder;
    else if (kind == "add")
        step.kind = Kind::Add;
    else if (kind == "replace")
        step.kind = Kind::Replace;
    else
        return std::nullopt;
    if (hasUnsafePart(path))
        return std::nullopt;
    step.path = std::string(path);
    return step;
}

// A missing state file means None.
Pending ReadPending(const std::string& appDir) {
    std::ifstream in(join(keptDir(appDir), kStateFile), std::ios::binary);
    if (!in)
        return Pending::None;
    std::string s;
    std::getline(in, s);
    if (s == "installed")
        return Pending::Installed;
    if (s == "started")
        return Pending::Started;
    // Unreadable state: the safe reading is an install that never finished.
    return Pending::Installing;
}

// A filter that refuses "state" fails every write of the state.
bool WritePending(const std::string& appDir, Pending state) {
    if (!allowed("state", kStateFile))
        return false;
    const std::string path = join(keptDir(appDir), kStateFile);
    switch (state) {
    // The state file goes first and the kept folder second. A cut in between leaves a kept folder
    // with no state, which RecoverAtStart simply discards. ENOENT counts as success.
    case Pending::None:
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            return false;
        DiscardKept(appDir);
        return true;
    case Pending::Installing: return writeAtomically(path, "installing\n");
    case Pending::Installed: return writeAtomically(path, "installed\n");
    case Pending::Started: return writeAtomically(path, "started\n");
    }
    return false;
}

void DiscardKept(const std::string& appDir) {
    std::error_code ec;
    fs::remove_all(fs::path(keptDir(appDir)), ec);
}

// Every ancestor of an entry must be missing or a folder. Each missing ancestor gets one Folder
// step, which the set de-duplicates, before the entry's own step. Example: "a/b/c.txt" checks "a"
// and then "a/b". A file entry must not land on a folder, and its staged copy must be a regular
// file. It becomes Add when the target is missing and Replace otherwise.
InstallPlan PlanInstall(const std::string& appDir, const std::string& stageDir,
                        const std::vector<PlannedEntry>& entries) {
    InstallPlan plan;
    std::set<std::string> newFolders;
    // Any refusal empties the steps, so a plan that has a problem never carries a partial list.
    auto refuse = [&plan](InstallPlan::Problem problem, const std::string& path) {
        plan.steps.clear();
        plan.problem = problem;
        plan.path = path;
        return plan;
    };
    // Folders the package names, and those its files need but it does not name.
    auto needFolder = [&](const std::string& rel) {
        const Kind k = kindOf(join(appDir, rel));
        if (k == Kind::Missing && newFolders.insert(rel).second)
            plan.steps.push_back({JournalStep::Kind::Folder, rel});
        return k == Kind::Missing || k == Kind::Directory;
    };
    for (const PlannedEntry& e : entries) {
        for (std::size_t slash = e.path.find('/'); slash != std::string::npos; slash = e.path.find('/', slash + 1))
            if (!needFolder(e.path.substr(0, slash)))
                return refuse(InstallPlan::Problem::NotAFolder, e.path.substr(0, slash));
        if (e.directory) {
            if (!needFolder(e.path))
                return refuse(InstallPlan::Problem::NotAFolder, e.path);
            continue;
        }
        const Kind target = kindOf(join(appDir, e.path));
        if (target == Kind::Directory)
            return refuse(InstallPlan::Problem::IsAFolder, e.path);
        if (kindOf(join(stageDir, e.path)) != Kind::File)
            return refuse(InstallPlan::Problem::NotStaged, e.path);
        plan.steps.push_back({target == Kind::Missing ? JournalStep::Kind::Add : JournalStep::Kind::Replace, e.path});
    }
    return plan;
}

InstallOutcome ApplyInstall(const std::string& appDir, const std::string& stageDir,
                            const std::vector<JournalStep>& steps) {
    InstallOutcome out;
    // A kept folder with a pending state first rolls back. With no state, the folder is only
    // leftovers and is discarded.
    if (kindOf(keptDir(appDir)) != Kind::Missing) {
        // An earlier install never confirmed: go back to the version that is known
        // to run before putting another on top of it.
        if (ReadPending(appDir) != Pending::None && !RollBack(appDir).cleared) {
            out.result = InstallOutcome::Result::EarlierStuck;
            return out;
        }
        DiscardKept(appDir);
    }

    // The journal is complete on disk before the state names an install, and the
    // state before the first change: a cut at any point leaves what undoes it.
    std::string journal;
    // The journal is written in full before the state names an install, so RollBack always finds
    // every step that could have been applied.
    for (const JournalStep& step : steps)
        journal += step.format() + "\n";
    std::error_code ec;
    fs::create_directories(fs::path(join(keptDir(appDir), kKeptFiles)), ec);
    // If this fails, nothing in the program folder has been touched yet. Discarding the kept
    // folder is then enough.
    if (ec || !writeAtomically(join(keptDir(appDir), kJournalFile), journal) ||
        !WritePending(appDir, Pending::Installing)) {
        DiscardKept(appDir);
        return out;
    }

    // Records the failing step, rolls back everything done so far, and reports whether the
    // rollback cleared.
    auto fail = [&](const JournalStep& step) {
        out.failed = step;
        out.result =
            RollBack(appDir).cleared ? InstallOutcome::Result::RolledBack : InstallOutcome::Result::RollBackFailed;
        return out;
    };
    for (const JournalStep& step : steps) {
        const std::string target = join(appDir, step.path);
        if (step.kind == JournalStep::Kind::Folder) {
            // EEXIST is accepted because a folder may already exist from an earlier attempt that
            // was cut short.
            if (!allowed("mkdir", step.path) || (::mkdir(target.c_str(), 0755) != 0 && errno != EEXIST))
                return fail(step);
            continue;
        }
        // The old file is kept aside before the rename replaces it, so RollBack can restore it.
        if (step.kind == JournalStep::Kind::Replace && !keepCopy(appDir, step.path))
            return fail(step);
        // Set-user-id and similar bits have no place in a downloaded program.
        const std::string staged = join(stageDir, step.path);
        struct stat st {};
        // Only the permission bits are kept, which drops set-user-id, set-group-id and sticky bits
        // from the staged file.
        if (::lstat(staged.c_str(), &st) == 0)
            ::chmod(staged.c_str(), st.st_mode & 0777);
        // One rename: the path goes from the old file to the new one with no moment
        // in between.
        if (!allowed("move", step.path) || ::rename(staged.c_str(), target.c_str()) != 0)
            return fail(step);
    }
    // The program folder is synced before the state says "installed", so that state never runs
    // ahead of the renames.
    syncPath(appDir);
    if (!WritePending(appDir, Pending::Installed)) {
        out.result =
            RollBack(appDir).cleared ? InstallOutcome::Result::RolledBack : InstallOutcome::Result::RollBackFailed;
        return out;
    }
    out.result = InstallOutcome::Result::Installed;
    return out;
}

// Restores replaced files, removes added files and removes created folders, newest step first. The
// state is cleared only when every restore and removal succeeded. Otherwise the state stays, and
// the next start tries again.
RollBackOutcome RollBack(const std::string& appDir) {
    RollBackOutcome out;
    const std::vector<JournalStep> steps = readJournal(appDir);
    bool ok = true;
    // Last first, so files leave a new folder before the folder itself goes.
    for (auto it = steps.crbegin(); it != steps.crend(); ++it) {
        const std::string target = join(appDir, it->path);
        switch (it->kind) {
        case JournalStep::Kind::Replace: {
            const std::string aside = keptCopy(appDir, it->path);
            // No kept copy: the install stopped before this file was touched.
            if (kindOf(aside) == Kind::Missing)
                break;
            // Still the same file under both names: cut before the new one came.
            struct stat a {
            }, t{};
            // The kept copy and the target still share an inode, so the new file never arrived and
            // there is nothing to restore.
            if (::lstat(aside.c_str(), &a) == 0 && ::lstat(target.c_str(), &t) == 0 && a.st_dev == t.st_dev &&
                a.st_ino == t.st_ino)
                break;
            // A rename over the new file, so the path is never empty meanwhile.
            if (allowed("restore", it->path) && ::rename(aside.c_str(), target.c_str()) == 0)
                ++out.changed;
            else
                ok = false;
            break;
        }
        case JournalStep::Kind::Add:
            // Only a regular file at the path is removed. A missing path means the add never
            // happened.
            if (kindOf(target) != Kind::File)
                break;
            if (allowed("remove", it->path) && ::unlink(target.c_str()) == 0)
                ++out.changed;
            else
                ok = false;
            break;
        case JournalStep::Kind::Folder:
            ::rmdir(target.c_str()); // left alone when something else was put in it
            break;
        }
    }
    syncPath(appDir);
    // Clearing writes None, which also discards the kept folder.
    out.cleared = ok && WritePending(appDir, Pending::None);
    return out;
}

// Installed means this is the first start of a new version, so the state becomes Started. Finding
// Started again means that start was never confirmed. That case, like Installing, is rolled back,
// and it reports RolledBack only if some file actually changed.
Recovery RecoverAtStart(const std::string& appDir) {
    switch (ReadPending(appDir)) {
    case Pending::None:
        // A kept folder without a state never got as far as changing a file.
        if (kindOf(keptDir(appDir)) != Kind::Missing)
            DiscardKept(appDir);
        return Recovery::Nothing;
    case Pending::Installed: WritePending(appDir, Pending::Started); return Recovery::FirstStart;
    case Pending::Installing:
    case Pending::Started: {
        const RollBackOutcome r = RollBack(appDir);
        if (!r.cleared)
            return Recovery::RollBackFailed;
        return r.changed > 0 ? Recovery::RolledBack : Recovery::Nothing;
    }
    }
    return Recovery::Nothing;
}

// Clears only after an install. A state of Installing is left for RecoverAtStart.
void ConfirmStarted(const std::string& appDir) {
    const Pending state = ReadPending(appDir);
    if (state == Pending::Installed || state == Pending::Started)
        WritePending(appDir, Pending::None);
}

// Blocks until the exclusive lock is held and retries when a signal interrupts. If opening or
// locking fails, m_fd is left at -1.
FolderLock::FolderLock(const std::string& dir) {
    m_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0)
        return;
    int rc;
    do
        rc = ::flock(m_fd, LOCK_EX);
    while (rc != 0 && errno == EINTR);
    if (rc != 0)
        release();
}

FolderLock::~FolderLock() { release(); }

// Closing the descriptor also drops the flock.
void FolderLock::release() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

// Replaces the process-wide filter that every guarded change consults. An empty filter allows all
// changes.
void SetFileChangeFilterForTests(FileChangeFilter f) { filter() = std::move(f); }

} // namespace velmora::update
