// Figures of kept copies, printed, never asserted:
//   archive_bench keep [N]     keeps N (100) loopback articles one after another through
//                              the keeper and the module's reader: seconds per article,
//                              peak memory of the page process
//   archive_bench search [N]   full-text searches over N (10,000) kept copies of 5 KB
#include "article/copy_keeper.h"
#include "store/database.h"
#include "store/kept_copies.h"
#include "store/query.h"
#include "store/statements.h"
#include "support/event_wait.h"
#include "support/http_server.h"
#include "support/news_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace velmora;

namespace {

const char* const kWords[] = {"网站",   "运营",   "站长",    "收录",    "百度",   "蜘蛛",    "服务器",
                              "带宽",   "流量",   "用户",    "内容",    "原创",   "外链",    "排名",
                              "关键词", "广告",   "联盟",    "域名",    "备案",   "安全",    "the",
                              "search", "engine", "crawler", "sitemap", "server", "traffic", "ranking"};

// Each body starts with its serial and a marker, so every copy holds one word found in no other
// copy (the search for "编号4321独有" relies on this). Words are appended until the byte count reaches
// bytes, so the body can overshoot by one word and its separator. Sizes are UTF-8 bytes, three per
// Chinese character. A sentence and line end is chosen when the current length modulo 97 falls in
// 0..2, which gives paragraphs of uneven length.
std::string body(std::mt19937& random, size_t bytes, int serial) {
    std::string out = "编号" + std::to_string(serial) + "独有标记 ";
    std::uniform_int_distribution<size_t> pick(0, std::size(kWords) - 1);
    while (out.size() < bytes) {
        out += kWords[pick(random)];
        out += (out.size() % 97 < 3) ? "。\n" : "，";
    }
    return out;
}

int keepFigures(int count) {
    test::OpenNewsFile f;
    store::EnsureKeptCopies(f.db);
    test::HttpServer server;
    // A fixed seed makes every run serve the same articles, so figures from different runs
    // compare.
    std::mt19937 random(7);
    for (int i = 0; i < count; ++i) {
        std::string paragraphs = "<p>";
        // Each newline from body becomes a paragraph break, so the article is many short
        // paragraphs.
        for (char c : body(random, 5000, i))
            paragraphs += c == '\n' ? std::string("</p><p>") : std::string(1, c);
        paragraphs += "</p>";
        // The page puts a navigation div outside the article element, so the reader has to pick
        // the article out of the page.
        server.route("/a/" + std::to_string(i), {200,
                                                 "<html><head><meta charset='utf-8'><title>文章 " + std::to_string(i) +
                                                     "</title></head><body><div>导航</div><article><h1>文章</h1>" +
                                                     paragraphs + "</article></body></html>",
                                                 "Content-Type: text/html; charset=utf-8\r\n"});
        // Each row links to its own loopback page, and QueueCopy puts it in line for the keeper.
        const long long id = test::insertRow(
            f.db, {.title = "文章", .link = server.base() + "/a/" + std::to_string(i), .imageindex = 1});
        store::QueueCopy(f.db, id);
    }
    qint64 peakKiB = 0;
    std::vector<double> seconds;
    QElapsedTimer each;
    // The keeper builds its reader through this factory. The finished handler records the page
    // process's peak memory and the time since the previous finish; restarting the timer makes
    // each figure one article's share.
    article::CopyKeeper keeper(f.db.fileName(), [&] {
        auto* reader = article::LoadPageReaders()(article::ReaderSettings{}, nullptr);
        // The handler captures locals by reference. The keeper is declared after them, so it and
        // its reader are destroyed first.
        QObject::connect(reader, &article::PageReader::finished, [&](const article::ReadPage& page) {
            peakKiB = std::max(peakKiB, page.peakMemoryKiB);
            seconds.push_back(static_cast<double>(each.nsecsElapsed()) / 1e9);
            each.restart();
        });
        return std::unique_ptr<article::PageReader>(reader);
    });
    bool idle = false;
    int failed = 0;
    QObject::connect(&keeper, &article::CopyKeeper::idle, [&] { idle = true; });
    QObject::connect(&keeper, &article::CopyKeeper::failed, [&] { ++failed; });
    QElapsedTimer all;
    all.start();
    each.start();
    keeper.resume();
    // Waits up to an hour for the keeper to report it has nothing left to do.
    test::waitFor([&] { return idle; }, 3600 * 1000);
    std::sort(seconds.begin(), seconds.end());
    const double total = static_cast<double>(all.elapsed()) / 1000.0;
    // The count of kept copies is read from the store, not from the finished signals.
    std::printf("kept %d of %d loopback articles in %.1f s: %.2f s per article (median %.2f s, slowest %.2f s, "
                "the first with the engine's start-up)\n",
                static_cast<int>(store::KeptIds(f.db).size()), count, total, total / count,
                seconds.empty() ? 0.0 : seconds[seconds.size() / 2], seconds.empty() ? 0.0 : seconds.back());
    std::printf("page process peak memory: %.0f MiB; failures: %d\n", static_cast<double>(peakKiB) / 1024.0, failed);
    return 0;
}

int searchFigures(int count) {
    test::OpenNewsFile f;
    store::EnsureKeptCopies(f.db);
    std::mt19937 random(11);
    QElapsedTimer t;
    t.start();
    // All rows and copies are written in one transaction, and the printed time covers the indexing
    // as well.
    f.db.writeTransaction([&] {
        store::Query insert(&f.db);
        for (int i = 0; i < count; ++i) {
            const long long id = test::insertRow(f.db, {.title = "文章 " + std::to_string(i), .imageindex = 1});
            // The statement is cleared and built again for each copy. Only the row id, URL, title
            // and body change from copy to copy.
            insert.clear();
            insert.add(store::sql::kKeptCopyStore);
            insert.setParam("p1", id);
            insert.setParam("p2", "2026-12-13 10:00:00");
            insert.setParam("p3", "http://x/" + std::to_string(i));
            insert.setParam("p4", "文章 " + std::to_string(i));
            insert.setParam("p5", "");
            insert.setParam("p6", body(random, 5000, i));
            insert.setParam("p7", "");
            insert.execute();
        }
    });
    std::printf("%d kept copies of 5 KB stored and indexed in %.1f s\n", count,
                static_cast<double>(t.elapsed()) / 1000.0);
    store::Query q(&f.db);
    // A word in one copy, words in most of them (Chinese, Latin in another case), a word in
    // none; then two characters, which are scanned for rather than looked up.
    const std::pair<const char*, const char*> wanted[] = {{"编号4321独有", ""},
                                                          {"关键词", ""},
                                                          {"SiteMap", ""},
                                                          {"不存在的词语", ""},
                                                          {"蜘蛛", " (two characters: read, not looked up)"}};
    for (const auto& [w, note] : wanted) {
        std::vector<double> ms;
        int hits = 0;
        // Seven runs per word; after sorting, index 3 is the median. The hit count is taken from
        // the last run.
        for (int run = 0; run < 7; ++run) {
            QElapsedTimer one;
            one.start();
            store::OpenCopySearch(q, w, 2000);
            ms.push_back(static_cast<double>(one.nsecsElapsed()) / 1e6);
            hits = q.recordCount();
        }
        std::sort(ms.begin(), ms.end());
        std::printf("full-text search \"%s\": %d hits (at most 2,000 listed), median %.1f ms, slowest %.1f ms%s\n", w,
                    hits, ms[ms.size() / 2], ms.back(), note);
    }
    return 0;
}

} // namespace

// With no argument the mode is search. A missing, zero or unparsable N gives the default, and an
// unknown mode exits with status 2.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const std::string what = argc > 1 ? argv[1] : "search";
    const int n = argc > 2 ? std::atoi(argv[2]) : 0;
    if (what == "keep")
        return keepFigures(n > 0 ? n : 100);
    if (what == "search")
        return searchFigures(n > 0 ? n : 10000);
    std::fprintf(stderr, "usage: archive_bench keep|search [N]\n");
    return 2;
}
