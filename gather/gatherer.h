#pragma once

#include "gather/fetch_worker.h"
#include "gather/gather_settings.h"
#include "gather/source_result.h"
#include "store/database.h"

#include <QDate>
#include <QObject>
#include <QStringList>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::gather {

class RunQueue;

/// The source catalogue of one run: columns 0 key, 1 listing address, 2 UTF-8 flag.
using TArr_str = std::array<std::vector<std::string>, 3>;

/// Items the sources of a run stored between them.
int InsertedBy(const std::vector<SourceResult>& results);

/// An update run as a value: the day it gathers, the sources it fetches, how many
/// of them have not reported yet and what the others did.
struct UpdateRun {
    std::uint64_t id = 0;
    QString dayText; ///< the day as StartUpdate was given it
    QDate day;
    int pending = 0;                   ///< sources that have not reported
    std::vector<SourceResult> results; ///< what the others did, in the order they finished
    /// Items the run stored so far.
    int inserted() const { return InsertedBy(results); }
};

/// Update runs: reads the catalogue, makes one task per source and has them
/// fetched and stored on the threads of its queue (at most
/// GatherSettings::concurrency at once), each source's result kept in the news
/// database's run log (see run_log.h). Lives on the user-interface thread, reports
/// through signals carrying plain values, and knows no window nor any text shown.
/// Owns its tasks and its queue: destroying it stops its runs and waits for their
/// threads.
class Gatherer : public QObject {
    Q_OBJECT
public:
    /// newsFile and catalogueFile: full paths of nd.cfg and cd.cfg.
    Gatherer(std::string newsFile, std::string catalogueFile, QObject* parent = nullptr);
    ~Gatherer() override;

    void setSettings(GatherSettings settings) { m_settings = std::move(settings); }

    /// Starts a run for a day text 'yyyy-m-d' (leading zeros allowed): runStarted,
    /// then the catalogue is read and its sources queued. A run under way is taken
    /// over: its sources still out report to the new run, which ends once they and
    /// its own have. Throws a std::runtime_error when the text is no day (nothing
    /// happens then) or a StoreError when the catalogue cannot be read (runFailed
    /// comes first, and a run under way goes on as it was).
    void StartUpdate(const QString& dateText);

    /// The catalogue rows, in the catalogue's order. Throws StoreError, also for a
    /// row without a key or an address.
    TArr_str LoadSources();

    /// Drops the queued tasks, asks the running ones to stop and ends the run under
    /// way at once; none of its sources reports, and no runFinished follows.
    void StopAll();

    /// True while a run has sources that have not reported.
    bool isRunning() const { return m_run.has_value(); }
    /// True while a run for the day (a day text, leading zeros or not) is under way.
    bool isRunning(const QString& dateText) const;

    /// What each source of the last run that ended did, in the order they finished.
    const std::vector<SourceResult>& lastResults() const { return m_lastResults; }
    /// Items stored by the run under way so far, else by the last run that ended.
    int newCount() const;

    /// Waits up to timeoutMs for the threads of this gatherer to end; true when none runs.
    bool waitForWorkers(int timeoutMs);

    // Views of the runs under the program's own names.
    /// The task lines of the latest run started: "key|listing address|UTF-8 flag",
    /// one per catalogue row in its order.
    QStringList Tasks() const { return m_latestTasks; }
    int TaskCount() const { return static_cast<int>(m_latestTasks.size()); }
    /// Slot i: the task of task line i of the latest run, while it has not ended; else null.
    std::vector<const TgetRss*> Workers() const;
    /// Tasks started since the gatherer was made; never lowered.
    int StartedCount() const { return m_started; }
    /// Tasks that reported or were stopped since the gatherer was made; equal to
    /// StartedCount() whenever no run is under way.
    int FinishedCount() const { return m_started - (m_run ? m_run->pending : 0); }

signals:
    /// A run for day is starting: its catalogue is read next.
    void runStarted(const QDate& day);
    /// A source of the run under way has reported.
    void sourceFinished(const velmora::gather::SourceResult& result);
    /// The run under way has ended: every source reported. day: the day text of the
    /// source that reported last (the run's own unless it took over another run).
    void runFinished(const QString& day, const std::vector<velmora::gather::SourceResult>& results);
    /// A run could not go on: the catalogue could not be read, or no thread could be
    /// started to store what it fetches. why in English, for the log.
    void runFailed(const QString& why);

private:
    /// Takes back the tasks the queue is done with; each that is of the run under way
    /// and was not stopped reports to it.
    void takeEnded();
    void report(const TgetRss& task);
    void OpenSourceDatabase();
    void CloseSourceDatabase();

    std::string m_newsFile;
    store::Database m_abscd;
    /// The catalogue's listing rules as the last run read them.
    std::shared_ptr<const std::vector<extract::ListingRule>> m_rules;
    GatherSettings m_settings;
    std::optional<UpdateRun> m_run; ///< the run under way
    std::uint64_t m_lastRunId = 0;
    std::vector<SourceResult> m_lastResults;
    int m_started = 0;
    QStringList m_latestTasks;
    std::vector<const TgetRss*> m_latestWorkers;
    /// Every task not yet handed back by the queue, and the run each belongs to.
    std::map<const TgetRss*, std::pair<std::unique_ptr<TgetRss>, std::uint64_t>> m_tasks;
    std::unique_ptr<RunQueue> m_queue; ///< last member: goes first, its threads with it
};

/// Year, month and day of a day text written 'yyyy-m-d' with or without leading zeros.
bool ParseDayText(const QString& text, int& year, int& month, int& day);

} // namespace velmora::gather
