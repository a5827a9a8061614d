// The program's entry point, `velmora`: starts the program `velmora-bin` beside it,
// and owns the recovery of an online update. Kept tiny, without Qt and linked
// statically, so that it starts whatever state the rest of the folder is in: a new
// version that cannot even load its libraries is still rolled back.
//
// Normally it takes the folder's lock, finds no install pending and replaces itself
// with the program (exec). On the new version's first start it stays as the
// program's parent, holding the lock, until the program confirms (its main window
// showed) or exits; a program that exits or dies without confirming is rolled back
// and the previous version started in its place, once.

#include "update/install_journal.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <limits.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace velmora::update;

constexpr long kPollNanoseconds = 50L * 1000 * 1000;

volatile sig_atomic_t g_child = 0;

// Whatever would stop the program stops it, not its launcher.
void forward(int signal) {
    if (g_child > 0)
        ::kill(g_child, signal);
}

std::string programFolder() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return ".";
    std::string path(buffer, static_cast<size_t>(n));
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

[[noreturn]] void startProgram(const std::string& program, char** argv) {
    ::execv(program.c_str(), argv);
    std::fprintf(stderr, "velmora: cannot start %s\n", program.c_str());
    std::_Exit(127);
}

int exitStatusOf(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

} // namespace

int main(int argc, char** argv) {
    (void)argc;
    const std::string dir = programFolder();
    const std::string program = dir + "/" + kProgramFile;
    ::setenv(kLaunchedVariable, "1", 1);

    FolderLock lock(dir);
    const Recovery recovery = RecoverAtStart(dir);
    if (recovery == Recovery::RollBackFailed)
        std::fprintf(stderr, "velmora: the previous version could not be put back after a failed update\n");
    if (recovery != Recovery::FirstStart) {
        lock.release();
        startProgram(program, argv);
    }

    const pid_t child = ::fork();
    if (child < 0) {
        lock.release();
        startProgram(program, argv);
    }
    if (child == 0)
        startProgram(program, argv);
    g_child = child;
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        std::signal(s, forward);

    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child)
            break;
        if (done < 0 && errno != EINTR)
            return 1;
        // Confirmed: later copies may start at once.
        if (lock.held() && ReadPending(dir) != Pending::Started)
            lock.release();
        const timespec pause{0, kPollNanoseconds};
        ::nanosleep(&pause, nullptr);
    }
    if (lock.held() && ReadPending(dir) == Pending::Started) {
        // Gone without confirming: whatever stopped it, it is not known to work.
        if (RollBack(dir).cleared) {
            lock.release();
            startProgram(program, argv);
        }
        std::fprintf(stderr, "velmora: the new version did not start and the previous one could not be put back\n");
    }
    return exitStatusOf(status);
}
