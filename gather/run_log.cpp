/*
 * Keeps a per-source log of gathering results in the news database and reads it back. EnsureRunLog
 * makes the table and adds the later columns (detail, unchanged, deferred) when they are missing.
 * RecordResults calls it before AppendResults, while AppendResults expects the table to exist
 * already. Each append writes a batch of results and then drops entries recorded too long ago, all
 * in one write transaction. ReadResults accepts a database without the table, giving no results,
 * and one without the later columns, which then keep their defaults.
 */
#include "gather/run_log.h"

#include "store/database.h"
#include "store/query.h"
#include "store/statements.h"

#include <chrono>

namespace velmora::gather {
namespace {

using Clock = SourceResult::Clock;

bool hasRunLog(store::Database& nd) { return store::ReadInteger(nd, store::sql::kRunLogExists, "n") > 0; }

bool hasPoliteColumns(store::Database& nd) { return store::ReadInteger(nd, store::sql::kRunLogPoliteColumns, "n") > 0; }

} // namespace

void EnsureRunLog(store::Database& nd) {
    nd.exec(store::sql::kRunLogCreate);
    // The columns are checked for first, so the statement that adds them runs only on a log that
    // lacks them, and it runs inside a write transaction.
    if (!hasPoliteColumns(nd))
        nd.writeTransaction([&] { nd.exec(store::sql::kRunLogAddPoliteColumns); });
}

// For callers that cannot be sure the table and its later columns exist yet; it makes both before
// appending.
void RecordResults(store::Database& nd, const std::string& day, const std::vector<SourceResult>& results) {
    EnsureRunLog(nd);
    AppendResults(nd, day, results);
}

void AppendResults(store::Database& nd, const std::string& day, const std::vector<SourceResult>& results) {
    store::Query q(&nd);
    // The inserts of the whole batch and the prune that follows them share one write transaction.
    nd.writeTransaction([&] {
        for (const SourceResult& r : results) {
            q.clear();
            q.add(store::sql::kRunLogInsert);
            // A result that carries no day of its own is filed under the run's day.
            q.setParam("p1", r.day.empty() ? day : r.day);
            q.setParam("p2", r.key);
            q.setParam("p3", r.address);
            q.setParam("p4", ToStoredMs(r.started));
            q.setParam("p5", ToStoredMs(r.ended));
            // The status and the byte count are widened to 64 bits to be bound as integers.
            q.setParam("p6", static_cast<std::int64_t>(r.httpStatus));
            q.setParam("p7", static_cast<std::int64_t>(r.bytes));
            q.setParam("p8", r.found);
            q.setParam("p9", r.inserted);
            q.setParam("p10", r.skipped);
            q.setParam("p11", r.refused);
            q.setParam("p12", r.undated);
            q.setParam("p13", r.error);
            q.setParam("p14", r.errorDetail);
            // The flags are stored as 0 or 1, and ReadResults reads any nonzero value as true.
            q.setParam("p15", std::int64_t{r.unchanged});
            q.setParam("p16", std::int64_t{r.deferred});
            q.execute();
        }
        // Pruned by when a result was recorded, not by its day: gathering an old day
        // again is news about the source today.
        q.clear();
        q.add(store::sql::kRunLogPrune);
        // The cutoff is now minus kRunLogDays whole 24-hour spans, so with kRunLogDays at 2 an
        // entry recorded 49 hours ago is dropped.
        q.setParam("p1", ToStoredMs(Clock::now() - std::chrono::hours(24) * kRunLogDays));
        q.execute();
    });
}

std::vector<SourceResult> ReadResults(store::Database& nd, const RunLogFilter& filter) {
    std::vector<SourceResult> out;
    if (!hasRunLog(nd))
        return out;
    // A log no run of this version wrote to yet lacks them; it is read as it is.
    const bool polite = hasPoliteColumns(nd);
    store::Query q(&nd);
    // A positive latestOfEach picks the query that takes p4 as its count; zero or less reads every
    // row in the filter's range.
    q.add(filter.latestOfEach > 0 ? store::sql::kRunLogLatest : store::sql::kRunLogRead);
    if (filter.latestOfEach > 0)
        q.setParam("p4", filter.latestOfEach);
    q.setParam("p1", filter.sourceKey);
    q.setParam("p2", filter.firstDay);
    // Every day text sorts before this one.
    q.setParam("p3", filter.lastDay.empty() ? std::string("~") : filter.lastDay);
    q.open();
    // The vector is sized from the query's record count before the rows are walked.
    out.reserve(static_cast<size_t>(q.recordCount()));
    for (; !q.eof(); q.next()) {
        SourceResult r;
        r.day = q.fieldAsText("day");
        r.key = q.fieldAsText("source");
        r.address = q.fieldAsText("address");
        r.started = FromStoredMs(q.fieldAsInteger("started"));
        r.ended = FromStoredMs(q.fieldAsInteger("ended"));
        r.httpStatus = static_cast<long>(q.fieldAsInteger("http_status"));
        r.bytes = q.fieldAsInteger("bytes");
        r.found = static_cast<int>(q.fieldAsInteger("found"));
        r.inserted = static_cast<int>(q.fieldAsInteger("inserted"));
        r.skipped = static_cast<int>(q.fieldAsInteger("skipped"));
        r.refused = static_cast<int>(q.fieldAsInteger("refused"));
        r.undated = static_cast<int>(q.fieldAsInteger("undated"));
        r.error = q.fieldAsText("error");
        // In a log without the later columns these fields keep their defaults: an empty detail and
        // both flags false.
        if (polite) {
            r.errorDetail = q.fieldAsText("detail");
            r.unchanged = q.fieldAsInteger("unchanged") != 0;
            r.deferred = q.fieldAsInteger("deferred") != 0;
        }
        out.push_back(std::move(r));
    }
    return out;
}

} // namespace velmora::gather
