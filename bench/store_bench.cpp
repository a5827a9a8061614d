// The store: the day statements on a large database, and gathering's check and
// insert on one thread. Prints figures; asserts nothing.
#include "big_db.h"
#include "gather/item_store.h"
#include "store/database.h"
#include "store/query.h"
#include "store/statements.h"
#include "store/title_match.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace velmora;

// Each iteration runs the day-items query and then the four count queries for one day. A single
// Query is reused by clearing it before each statement. rows keeps the item count from the last
// pass, and thread 0 afterwards prints the query plan of the item query.
static void DayListAndCounts(benchmark::State& state) {
    const QDate last(2026, 1, 31);
    store::Database db(bench::BigNewsDatabase(1000000, 2000, last), "nd");
    db.open();
    store::Query q(&db);
    // 700 days before 2026-01-31 is 2024-03-02, which this format writes without padding as
    // "2024-3-2".
    const std::string day = last.addDays(-700).toString("yyyy-M-d").toStdString();
    int rows = 0;
    for (auto _ : state) {
        q.clear();
        q.add(store::sql::kDayItems);
        q.setParam("p1", day);
        q.open();
        rows = q.recordCount();
        for (const char* count : {store::sql::kDayUnreadCount, store::sql::kDayTotalCount,
                                  store::sql::kDayImportantCount, store::sql::kDayFavouriteCount}) {
            q.clear();
            q.add(count);
            q.setParam("p1", day);
            q.open();
            benchmark::DoNotOptimize(q.fieldAsInteger("rec"));
        }
    }
    state.counters["rows"] = rows;
    if (state.thread_index() == 0) {
        store::Query plan(&db);
        plan.add(std::string("explain query plan ") + store::sql::kDayItems);
        plan.setParam("p1", day);
        plan.open();
        for (; !plan.eof(); plan.next())
            std::printf("plan: %s\n", plan.fieldAsText("detail").c_str());
    }
}
BENCHMARK(DayListAndCounts)->Unit(benchmark::kMillisecond);

static void CheckAndInsertNewItems(benchmark::State& state) {
    const auto file = std::filesystem::temp_directory_path() / "velmora-bench" / "insert.cfg";
    const int items = 100000;
    // Item i goes to page i / 1000, giving 100 pages of 1,000 lines, each line "title|link|date".
    std::vector<std::vector<std::string>> pages(100);
    for (int i = 0; i < items; ++i)
        pages[static_cast<size_t>(i / 1000)].push_back("\xD5\xBE\xB3\xA4 " + std::to_string(i) +
                                                       "|http://www.example.com/" + std::to_string(i) +
                                                       ".shtml|2009-05-02");
    for (auto _ : state) {
        // Untimed: the file and its -wal and -shm companions are removed and the schema is created
        // again, so every timed pass inserts into an empty database.
        state.PauseTiming();
        std::filesystem::create_directories(file.parent_path());
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(file.string() + suffix);
        std::ifstream in(std::string(VELMORA_SCHEMA_DIR) + "/news.sql");
        std::stringstream schema;
        schema << in.rdbuf();
        store::Database::create(file.string(), schema.str());
        store::Database db(file.string(), "nd");
        db.open();
        state.ResumeTiming();
        int stored = 0;
        for (const auto& page : pages)
            stored += gather::StoreItems(db, page, "admin5").inserted;
        benchmark::DoNotOptimize(stored);
    }
    // Items times iterations, flagged as a rate, is divided by the measured time to give items per
    // second.
    state.counters["items/s"] =
        benchmark::Counter(static_cast<double>(items) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(CheckAndInsertNewItems)->Unit(benchmark::kMillisecond)->Iterations(3);

// A search of one or two characters reads every title: the match per title, byte-wise
// as the search does it and character by character as it is defined, over titles
// like the stored ones (Chinese with a fullwidth colon, and Latin) and a text that
// none holds.
static void TitleMatch(benchmark::State& state) {
    std::vector<std::string> titles;
    // Three titles in four (i % 4 nonzero) are Chinese with a fullwidth colon; the rest are Latin.
    for (int i = 0; i < 1000; ++i)
        titles.push_back(i % 4 ? "站长资讯：网站运营与搜索引擎优化的第 " + std::to_string(i) + " 篇文章"
                               : "Google Search Console adds " + std::to_string(i) + " new Reports");
    // Arg 0 times TitleHolds and Arg 1 times TitleHoldsByCharacters.
    const bool byCharacters = state.range(0) != 0;
    int held = 0;
    for (auto _ : state)
        for (const std::string& t : titles)
            held += byCharacters ? store::TitleHoldsByCharacters(t, "X") : store::TitleHolds(t, "X");
    benchmark::DoNotOptimize(held);
    state.SetLabel(byCharacters ? "character by character" : "byte-wise");
    // kInvert turns the titles-per-second rate into the time spent per title.
    state.counters["ns/title"] = benchmark::Counter(static_cast<double>(titles.size()) * state.iterations(),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(TitleMatch)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
