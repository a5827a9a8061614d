/*
 * Builds, once, a large news database for benchmarks and returns its path; it also reports this
 * process's peak memory. Rows are written in transactions into a ".partial" file, the title index
 * is optionally filled in batches, and the file takes its final name only when it is complete. An
 * interrupted build therefore never leaves a file that a later run would reuse as finished.
 */
#include "big_db.h"

#include "store/database.h"
#include "store/query.h"
#include "store/search.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace velmora::bench {

std::string BigNewsDatabase(int rows, int days, QDate lastDay, const std::string& folder, bool titleIndex) {
    const auto dir =
        folder.empty() ? std::filesystem::temp_directory_path() / "velmora-bench" : std::filesystem::path(folder);
    std::filesystem::create_directories(dir);
    // The schema's version is in the name, so a changed schema makes a new file.
    const std::string file = (dir / ((titleIndex ? "nd-v4-" : "nd-v4-noindex-") + std::to_string(rows) + "-" +
                                     std::to_string(days) + "-" + lastDay.toString("yyyyMMdd").toStdString() + ".cfg"))
                                 .string();
    // Every parameter is in the name, so a matching file is reused as it is.
    if (std::filesystem::exists(file))
        return file;
    std::ifstream in(std::string(VELMORA_SCHEMA_DIR) + "/news.sql");
    std::stringstream schema;
    schema << in.rdbuf();
    const std::string partial = file + ".partial";
    std::filesystem::remove(partial);
    store::Database::create(partial, schema.str());
    store::Database db(partial, "nd");
    db.open();
    std::fprintf(stderr, "making a database of %d rows (once) ...\n", rows);
    // Rows go to days in equal runs of perDay. For example, 300 rows over 3 days gives perDay 100:
    // row 0 is dated two days before lastDay, and row 299 is dated lastDay.
    const int perDay = rows / days;
    constexpr int kRowsPerTransaction = 500000;
    for (int from = 0; from < rows; from += kRowsPerTransaction)
        db.writeTransaction([&] {
            store::Query q(&db);
            for (int i = from; i < std::min(rows, from + kRowsPerTransaction); ++i) {
                const QDate day = lastDay.addDays(-(days - 1 - i / perDay));
                q.clear();
                q.add("insert into news(title,link,pubdate,source,readed,flag) values(:p1,:p2,:p3,:p4,:p5,:p6)");
                q.setParam("p1", "站长资讯：网站运营与搜索引擎优化的第 " + std::to_string(i) + " 篇文章");
                q.setParam("p2", "http://www.example.com/news/" + std::to_string(i) + ".shtml");
                // Every third row, starting at row 0, has a date with no time of day.
                q.setParam("p3", day.toString("yyyy-MM-dd").toStdString() + (i % 3 ? " 10:20:00" : ""));
                q.setParam("p4", i % 2 ? "admin5" : "chinaz");
                q.setParam("p5", i % 4 == 0 ? 1 : 0);
                // Multiples of 9 get flag 2 and other multiples of 13 get flag 3, so row 117 (9 ×
                // 13) gets 2.
                q.setParam("p6", i % 9 == 0 ? 2 : (i % 13 == 0 ? 3 : 0));
                q.execute();
            }
        });
    if (titleIndex) {
        store::EnsureSearchIndex(db);
        // Titles are indexed 100,000 at a time until a call indexes none.
        while (store::IndexNewTitles(db, 100000) > 0) {
        }
    }
    // Folds the write-ahead log into the main file before closing, so the renamed file holds every
    // row on its own.
    db.exec("pragma wal_checkpoint(truncate)");
    db.close();
    std::filesystem::rename(partial, file);
    return file;
}

double PeakMemoryMiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // On Linux ru_maxrss is in KiB, so dividing by 1024 gives MiB.
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

} // namespace velmora::bench
