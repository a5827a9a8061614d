// A scheduled run over 200 sources whose pages have not changed since the first run,
// against that first run into an empty database: CPU time of this process (the
// program's side; the server runs in a child process of its own) and wall time.
// The pages answer with an ETag, so the second run is 200 answers of 304; a third
// run shows sources whose server sends no validators, told unchanged by the page's
// hash. The server keeps connections open, as web servers do, and a connection to
// the news file stays open throughout, as the main window's does.
//
// The pages are made to look like real listing pages, not only their items: a real
// listing of 60 items is 30-100 KB, most of it the site's head, styles, scripts,
// navigation, side columns and footer, and the items are a tenth of it. Each page
// here is about 45 KB: the same 60 item lines as before (6.6 KB, which alone was the
// whole page in an earlier version of this benchmark) inside such surroundings, so
// the first run reads what a first run over real pages reads. The absolute CPU per
// source is printed beside the share, so the figures stand without the comparison.
//
// The second run is made several times and each is printed, with the median; set
// VELMORA_PERF_CONTROL to a perf control fifo (perf record -D -1 --control=fifo:...)
// to profile only the second runs. Prints figures.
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

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace velmora;

namespace {

constexpr int kSources = 200;
constexpr int kItemsPerPage = 60;
constexpr int kSecondRuns = 5;

// Chinese filler, the same for every run: the link texts and blurbs of a site's
// surroundings.
std::string words(int seed, int count) {
    static const char* const kWords[] = {"站长", "资讯", "运营", "推广", "搜索", "优化", "网站",
                                         "流量", "排名", "广告", "建站", "域名", "主机", "安全",
                                         "数据", "电商", "移动", "社区", "营销", "案例"};
    std::string out;
    for (int i = 0; i < count; ++i)
        out += kWords[(seed * 7 + i * 13) % 20];
    return out;
}

// A listing page as sites serve it: head, styles, scripts, navigation, the list of
// items, two side columns and a footer (about 45 KB for 60 items).
std::string realisticListing(int source, const std::vector<test::SampleItem>& items) {
    std::string page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n<title>" + words(source, 4) +
                       " - 站长资讯</title>\n<meta name=\"keywords\" content=\"" + words(source + 1, 12) +
                       "\">\n<meta name=\"description\" content=\"" + words(source + 2, 40) + "\">\n";
    for (int i = 0; i < 6; ++i)
        page += "<link rel=\"stylesheet\" href=\"/static/css/part" + std::to_string(i) + ".css?v=20090502\">\n";
    page += "<style>\n";
    for (int i = 0; i < 60; ++i)
        page += ".box" + std::to_string(i) +
                " .title a{color:#333;font-size:14px;line-height:24px;margin:0 8px 0 0;padding:2px 4px}\n";
    page += "</style>\n<script>\n";
    for (int i = 0; i < 40; ++i)
        page += "var slot" + std::to_string(i) + "={id:'ad-" + std::to_string(i * 37) +
                "',w:300,h:250,show:function(){document.getElementById(this.id).style.display='block';}};\n";
    page +=
        "</script>\n</head><body>\n<div class=\"top\"><a href=\"/login\">登录</a> | <a href=\"/reg\">注册</a></div>\n";
    page += "<div class=\"nav\">\n";
    for (int c = 0; c < 12; ++c) {
        page += "<dl><dt><a href=\"/channel" + std::to_string(c) + "/\">" + words(c, 2) + "</a></dt>";
        for (int k = 0; k < 8; ++k)
            page += "<dd><a href=\"/channel" + std::to_string(c) + "/sub" + std::to_string(k) + "/\">" +
                    words(c + k, 2) + "</a></dd>";
        page += "</dl>\n";
    }
    page += "</div>\n<div class=\"main\"><div class=\"crumb\">当前位置：<a href=\"/\">首页</a> &gt; 资讯</div>\n";
    page += "<ul class=\"list\">\n";
    for (const test::SampleItem& item : items)
        page += "<li><span class=\"date\">" + item.date + "</span><a href=\"" + item.link + "\" target=\"_blank\">" +
                item.title + "</a></li>\n";
    page += "</ul>\n<div class=\"pages\">";
    for (int i = 1; i <= 10; ++i)
        page += "<a href=\"/news/list_" + std::to_string(i) + ".shtml\">" + std::to_string(i) + "</a>";
    page += "</div></div>\n";
    for (const char* column : {"热门文章", "推荐阅读"}) {
        page += "<div class=\"side\"><h3>" + std::string(column) + "</h3><ul>\n";
        for (int i = 0; i < 25; ++i)
            page += "<li><a href=\"/article/" + std::to_string(source * 100 + i) + ".shtml\" title=\"" + words(i, 9) +
                    "\">" + words(i + 3, 9) + "</a><p>" + words(i + 5, 20) + "</p></li>\n";
        page += "</ul></div>\n";
    }
    page += "<div class=\"tags\">";
    for (int i = 0; i < 80; ++i)
        page += "<a href=\"/tag/" + std::to_string(i) + "/\">" + words(i, 2) + "</a> ";
    page += "</div>\n<div class=\"foot\"><p>友情链接：";
    for (int i = 0; i < 40; ++i)
        page += "<a href=\"http://friend" + std::to_string(i) + ".example/\">" + words(i + 7, 2) + "</a> ";
    page += "</p><p>" + words(source, 30) + "</p><p>Copyright 2009 版权所有</p></div>\n<script>\n";
    for (int i = 0; i < 30; ++i)
        page += "(function(){var s=document.createElement('script');s.src='/static/js/stat" + std::to_string(i) +
                ".js';document.body.appendChild(s);})();\n";
    return page + "</script>\n</body></html>\n";
}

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
    long long pageBytes = 0;
    test::HttpServer server;
    // As most servers do: a client that asks again soon finds its connection open.
    server.keepConnections(true);
    for (int s = 0; s < kSources; ++s) {
        const std::string page =
            realisticListing(s, test::NumberedItems(s * kItemsPerPage, kItemsPerPage,
                                                    "站长资讯：网站运营与搜索引擎优化 &#20013;&#25991; 第", "s/"));
        if (s == 0)
            pageBytes = static_cast<long long>(page.size());
        server.route(pagePath(s, true), {.body = page, .etag = "\"v" + std::to_string(s) + "\""});
        server.route(pagePath(s, false), {.body = page});
    }
    const std::string base = server.base() + " " + std::to_string(pageBytes) + "\n";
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
    const long long pageBytes = std::atoll(base.substr(base.find(' ') + 1).c_str());
    base.resize(base.find(' '));
    std::printf("%d sources, one page each of %d items and %.1f KB\n", kSources, kItemsPerPage,
                static_cast<double>(pageBytes) / 1024);
    // Lets a profiler record the second runs only.
    FILE* perfControl = nullptr;
    if (const char* fifo = std::getenv("VELMORA_PERF_CONTROL"))
        perfControl = std::fopen(fifo, "w");
    const auto profile = [&](const char* command) {
        if (perfControl) {
            std::fputs(command, perfControl);
            std::fflush(perfControl);
        }
    };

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
        // The main window keeps the news file open while the program runs, so a run's
        // connections are never the file's last (whose closing folds the write-ahead log back).
        store::Database window(dir.file("nd.cfg"), "nd");
        window.open();
        gather::Gatherer gatherer(dir.file("nd.cfg"), dir.file("cd.cfg"));
        const Figures first = run(gatherer);
        std::vector<Figures> again;
        profile("enable\n");
        for (int i = 0; i < kSecondRuns; ++i)
            again.push_back(run(gatherer));
        profile("disable\n");
        std::vector<double> cpu;
        std::string each;
        for (const Figures& f : again) {
            cpu.push_back(f.cpu);
            char text[64];
            std::snprintf(text, sizeof text, "%s%.1f ms / %.1f ms", each.empty() ? "" : ", ", f.wallMs, f.cpu * 1000);
            each += text;
        }
        std::sort(cpu.begin(), cpu.end());
        const double median = cpu[cpu.size() / 2];
        double slowest = 0;
        int unchanged = kSources;
        int stored = 0;
        for (const Figures& f : again) {
            slowest = std::max(slowest, f.wallMs);
            unchanged = std::min(unchanged, f.unchanged);
            stored += f.stored;
        }
        std::printf("%s\n", validators ? "pages with an ETag (the second run gets 304 answers)"
                                       : "pages without validators (the second run compares the page's hash)");
        std::printf("  first run:  %6.1f ms, CPU %6.1f ms (%.2f ms a source), %d items stored\n", first.wallMs,
                    first.cpu * 1000, first.cpu * 1000 / kSources, first.stored);
        std::printf("  second run, %d times (wall / CPU): %s\n", kSecondRuns, each.c_str());
        std::printf("  second run: median CPU %.1f ms (%.3f ms a source), %d items stored, at least %d of %d sources "
                    "unchanged in each\n",
                    median * 1000, median * 1000 / kSources, stored, unchanged, kSources);
        std::printf(
            "  second run's CPU: %.1f%% of the first run's (goal: under 5%%); wall time %s 1 s (slowest %.1f ms)\n",
            100.0 * median / first.cpu, slowest < 1000 ? "under" : "NOT under", slowest);
        if (unchanged != kSources)
            status = 1;
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return status;
}
