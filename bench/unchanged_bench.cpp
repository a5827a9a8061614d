// A scheduled run over 200 sources whose pages have not changed since the first run,
// against that first run into an empty database: CPU time of this process (the
// program's side; the server runs in a child process of its own) and wall time.
// The pages answer with an ETag, so the second run is 200 answers of 304; a third
// run shows sources whose server sends no validators, told unchanged by the page's
// hash. Prints figures.
#include "gather/gatherer.h"
#include "store/database.h"
#include "support/http_server.h"
#include "support/news_fixture.h"
#include "support/sample_pages.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

using namespace velmora;

namespace {

constexpr int kSources = 200;
constexpr int kItemsPerPage = 60;

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string pagePath(int source, bool validators) {
    return (validators ? "/etag" : "/plain") + std::to_string(source) + "/2009-05-02.shtml";
}

// The server, in a child process so its work is not counted as the program's. It
// writes its base address to the pipe and serves until killed.
[[noreturn]] void serve(int pipeOut) {
    test::HttpServer server;
    // As most servers do: a client that asks again soon finds its connection open.
    server.keepConnections(true);
    for (int s = 0; s < kSources; ++s) {
        const std::string page = test::Admin5Page(test::NumberedItems(
            s * kItemsPerPage, kItemsPerPage, "站长资讯：网站运营与搜索引擎优化 &#20013;&#25991; 第", "s/"));
        server.route(pagePath(s, true), {.body = page, .etag = "\"v" + std::to_string(s) + "\""});
        server.route(pagePath(s, false), {.body = page});
    }
    const std::string base = server.base() + "\n";
    if (::write(pipeOut, base.data(), base.size()) < 0)
        _exit(1);
    ::close(pipeOut);
    for (;;)
        ::pause();
}

struct Figures {
    double cpu;
    double wallMs;
    int stored;
    int unchanged;
};

Figures run(gather::Gatherer& gatherer) {
    QEventLoop loop;
    auto done = QObject::connect(&gatherer, &gather::Gatherer::runFinished, &loop, &QEventLoop::quit);
    const double cpu0 = cpuSeconds();
    QElapsedTimer t;
    t.start();
    gatherer.StartUpdate("2009-5-2");
    loop.exec();
    const double wallMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
    const double cpu = cpuSeconds() - cpu0;
    QObject::disconnect(done);
    gatherer.waitForWorkers(5000);
    int unchanged = 0;
    for (const gather::SourceResult& r : gatherer.lastResults())
        unchanged += r.unchanged;
    return {cpu, wallMs, gatherer.newCount(), unchanged};
}

} // namespace

int main(int argc, char** argv) {
    int fds[2];
    if (::pipe(fds) != 0)
        return 1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        serve(fds[1]);
    }
    ::close(fds[1]);
    std::string base;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n')
        base += c;
    ::close(fds[0]);

    QCoreApplication app(argc, argv);
    int status = 0;
    for (const bool validators : {true, false}) {
        test::TempDir dir;
        test::makeNewsFile(dir.file("nd.cfg"));
        test::makeCatalogueFile(dir.file("cd.cfg"));
        {
            store::Database cd(dir.file("cd.cfg"), "cd");
            cd.open();
            for (int s = 0; s < kSources; ++s) {
                const std::string path = pagePath(s, validators);
                test::addSource(cd, "admin5", base + path.substr(0, path.rfind('/') + 1), "1");
            }
        }
        gather::Gatherer gatherer(dir.file("nd.cfg"), dir.file("cd.cfg"));
        const Figures first = run(gatherer);
        const Figures again = run(gatherer);
        std::printf("%s\n", validators ? "pages with an ETag (the second run gets 304 answers)"
                                       : "pages without validators (the second run compares the page's hash)");
        std::printf("  first run:  %6.1f ms, CPU %6.1f ms, %d items stored\n", first.wallMs, first.cpu * 1000,
                    first.stored);
        std::printf("  second run: %6.1f ms, CPU %6.1f ms, %d items stored, %d of %d sources unchanged\n", again.wallMs,
                    again.cpu * 1000, again.stored, again.unchanged, kSources);
        std::printf("  second run's CPU: %.1f%% of the first run's (goal: under 5%%); wall time %s 1 s\n",
                    100.0 * again.cpu / first.cpu, again.wallMs < 1000 ? "under" : "NOT under");
        if (again.unchanged != kSources)
            status = 1;
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return status;
}
