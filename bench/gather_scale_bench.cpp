// Gathering at scale and against hostile pages. Prints figures, asserts nothing.
//  1. A run of 200 sources of 100 items each from 127.0.0.1, three kinds mixed, 10 of
//     them failing (not found, no answer, reset, 50 MB pages, a flood of "&#",
//     200,000 item openings that never close): wall and CPU time, peak memory, the
//     most files open at once, what was stored and what each bad source said.
//  2. CPU time of the worst pages on their own: 100 MB of "&#" without ";", and
//     200,000 unclosed item openings for every kind.
#include "big_db.h"
#include "extract/extraction.h"
#include "extract/page.h"
#include "extract/text_helpers.h"
#include "gather/fetch_worker.h"
#include "gather/gatherer.h"
#include "scale_sources.h"
#include "store/database.h"
#include "store/query.h"
#include "support/http_server.h"
#include "support/news_fixture.h"
#include "support/sample_pages.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <thread>

using namespace velmora;
using Page = test::PageServer::Page;

namespace {

// Process CPU time, summed over all threads, in seconds.
double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Counts entries in /proc/self/fd, which include the descriptor the iterator itself holds open. If
// an error occurs, counting stops and the count so far is returned.
int openFiles() {
    std::error_code ec;
    int n = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

void scaleRun(int concurrency) {
    const int sources = 200, items = 100;
    test::TempDir dir;
    test::makeNewsFile(dir.file("nd.cfg"));
    test::makeCatalogueFile(dir.file("cd.cfg"));
    // Sets up the sources in the catalogue and serves them, reporting how many are hostile and a
    // label for each hostile address.
    bench::ScaleSources served(dir.file("cd.cfg"), sources, items);
    const int failing = served.hostile;
    const std::map<std::string, std::string>& badWhat = served.hostileWhat;

    gather::Gatherer gatherer(dir.file("nd.cfg"), dir.file("cd.cfg"));
    gather::GatherSettings settings;
    settings.linkPrefixes["admin5"] = "http://a5.example/";
    settings.linkPrefixes["jz123"] = "http://jz.example";
    // A source that never answers holds the run for the stall limit, so it is short here.
    settings.limits.connectTimeoutSeconds = 3;
    settings.limits.stallTimeoutSeconds = 3;
    settings.concurrency = concurrency;
    gatherer.setSettings(settings);

    // Another thread samples the number of open files every 2 ms and keeps the highest count. It
    // is the only writer of mostFiles, and a peak shorter than one interval can be missed.
    std::atomic<bool> sampling{true};
    std::atomic<int> mostFiles{0};
    const int filesBefore = openFiles();
    std::thread sampler([&] {
        while (sampling) {
            const int n = openFiles();
            if (n > mostFiles)
                mostFiles = n;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    QEventLoop loop;
    QString status;
    int completions = 0;
    QObject::connect(&gatherer, &gather::Gatherer::runFinished,
                     [&](const QString& day, const std::vector<gather::SourceResult>& results) {
                         status =
                             QStringLiteral("run for %1 finished, %2 stored").arg(day).arg(gather::InsertedBy(results));
                         // The number of completion messages is counted so a run that reports more
                         // than once shows up in the printout.
                         ++completions;
                         loop.quit();
                     });
    QElapsedTimer t;
    const double cpu0 = cpuSeconds();
    // Taken on the results' own clock, so each source's end time can be measured against the start
    // of the run.
    const auto runStart = gather::SourceResult::Clock::now();
    t.start();
    gatherer.StartUpdate("2009-5-2");
    loop.exec();
    const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    const double cpu = cpuSeconds() - cpu0;
    // The workers are waited for before the sampler stops, so files they still hold are sampled.
    gatherer.waitForWorkers(5000);
    sampling = false;
    sampler.join();

    store::Database nd(dir.file("nd.cfg"), "nd");
    nd.open();
    store::Query q(&nd);
    // When the two counts are equal, no link was stored twice.
    q.add("select count(*) as n, count(distinct link) as d from news");
    q.open();
    const long long rows = q.fieldAsInteger("n"), distinct = q.fieldAsInteger("d");
    int goodOk = 0, badFailed = 0;
    double othersDoneMs = 0;
    // Sources whose error mentions "Timeout" are left out, so the figure shows when the rest were
    // done.
    for (const gather::SourceResult& r : gatherer.lastResults())
        if (r.error.find("Timeout") == std::string::npos)
            othersDoneMs =
                std::max(othersDoneMs, std::chrono::duration<double, std::milli>(r.ended - runStart).count());
    std::printf("200 sources x 100 items, %d of them hostile, %d tasks at once\n", failing, settings.concurrency);
    std::printf("  run: %.0f ms wall, %.2f s CPU; peak memory %.1f MiB; open files at most %d (%d before)\n", ms, cpu,
                bench::PeakMemoryMiB(), mostFiles.load(), filesBefore);
    std::printf("  every source but the one that never answers done after %.0f ms\n", othersDoneMs);
    std::printf("  stored %lld rows, %lld distinct links (expected %d); completion messages %d\n", rows, distinct,
                (sources - failing) * items, completions);
    std::printf("  %s\n", status.toStdString().c_str());
    // Results are matched to hostile sources by address. A good source counts only if it has no
    // error and stored every item.
    for (const gather::SourceResult& r : gatherer.lastResults()) {
        const auto it = badWhat.find(r.address);
        if (it == badWhat.end()) {
            goodOk += r.error.empty() && r.inserted == items ? 1 : 0;
            continue;
        }
        badFailed += r.error.empty() ? 0 : 1;
        std::printf("  %-28s %6.0f ms  found %d  error: %s\n", it->second.c_str(),
                    std::chrono::duration<double, std::milli>(r.ended - r.started).count(), r.found,
                    r.error.empty() ? "(none)" : r.error.c_str());
    }
    std::printf("  good sources with all %d items stored and no error: %d of %d; hostile sources with an error: %d of "
                "%d\n",
                items, goodOk, sources - failing, badFailed, failing);
}

// Runs work once and prints the CPU time it took, followed by the text it returned.
template <typename F> void cpuOf(const char* what, F&& work) {
    const double cpu0 = cpuSeconds();
    const std::string outcome = work();
    std::printf("  %-52s %7.3f s CPU  %s\n", what, cpuSeconds() - cpu0, outcome.c_str());
}

void worstPages() {
    std::printf("worst pages, one at a time\n");
    // 100 << 20 bytes (104,857,600) of "&#" are built once and reused by the cases below.
    // Reserving first avoids growing the string while it fills.
    const std::string flood = [] {
        std::string s;
        s.reserve(100u << 20);
        while (s.size() < (100u << 20))
            s += "&#";
        return s;
    }();
    cpuOf("DecodeNumericEntities, 100 MB of \"&#\"",
          [&] { return std::to_string(extract::DecodeNumericEntities(flood).size()) + " bytes out"; });
    // The concatenation copies the whole flood before decoding, and that copy is counted in the
    // CPU time.
    cpuOf("DecodeNumericEntities, 100 MB of \"&#\" and one \";\" at the end",
          [&] { return std::to_string(extract::DecodeNumericEntities(flood + ";").size()) + " bytes out"; });
    cpuOf("PageText (UTF-8 source), 100 MB of \"&#\"",
          [&] { return std::to_string(extract::PageText(flood, true).size()) + " bytes out"; });
    {
        test::PageServer server;
        // 50 << 20 repeats of two bytes make 100 MiB. The second route sends the same body without
        // declaring its length.
        server.route("/flood", {.repeated = "&#", .times = 50 << 20});
        server.route("/undeclared", {.repeated = "&#", .times = 50 << 20, .declareLength = false});
        for (const char* path : {"/flood", "/undeclared"}) {
            // The second character of the path tells the two routes apart: 'f' for /flood.
            const std::string what = std::string("download of a 100 MB page, 8 MiB limit, ") +
                                     (path[1] == 'f' ? "size declared" : "size not declared");
            cpuOf(what.c_str(), [&] {
                const std::string error =
                    gather::Download(server.base() + path, {5, 5, gather::kDefaultMaxPageBytes}, [] {
                        return false;
                    }).error;
                // The bytes the server managed to send, in MiB, show how much of the page went out
                // before the download ended.
                return error + " (server sent " + std::to_string(server.bytesSent(path) >> 20) + " MiB)";
            });
        }
    }
    for (const extract::SourceKind& kind : extract::SourceKinds()) {
        if (kind.format != extract::SourceKind::Format::Listing)
            continue; // a feed is parsed, not cut by patterns
        // The literal opening of an item is the pattern up to "(.*?)", with every backslash
        // removed so escaped characters become plain text. If the pattern has no "(.*?)", the
        // whole pattern is used.
        std::string opening(kind.itemPattern.substr(0, kind.itemPattern.find("(.*?)")));
        for (size_t p; (p = opening.find('\\')) != std::string::npos;)
            opening.erase(p, 1);
        std::string page;
        // 200,000 openings with no closing text after any of them.
        for (int i = 0; i < 200000; ++i)
            page += opening;
        const std::string what = "ExtractItems, 200,000 unclosed \"" + opening + "\" (" + std::string(kind.key) + ")";
        // The outcome printed is the error text ExtractItems returns.
        cpuOf(what.c_str(), [&] { return extract::ExtractItems(page, kind, "").error; });
    }
}

} // namespace

// gather_scale_bench [TASKS_AT_ONCE]: the run with that many tasks at once (default
// as shipped); with it given, only the run.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // With no argument, the run uses the default number of tasks and the worst-page timings follow
    // it.
    scaleRun(argc > 1 ? std::atoi(argv[1]) : gather::kDefaultConcurrency);
    if (argc <= 1)
        worstPages();
    return 0;
}
