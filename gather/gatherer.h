#pragma once

#include "gather/fetch_worker.h"
#include "gather/gather_settings.h"
#include "gather/run_queue.h"
#include "store/database.h"
#include "store/query.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace velmora::gather {

/// The source catalogue of one run: columns 0 key, 1 listing address, 2 UTF-8 flag.
using TArr_str = std::array<std::vector<std::string>, 3>;

/// Update runs: reads the catalogue, queues one task per source (at most
/// GatherSettings::concurrency of them run at once) and performs each task's
/// completion step on the thread it lives in (the user-interface thread). Each
/// source's result is kept in the news database's run log (see run_log.h). It
/// reports through signals carrying plain values and knows no window.
class Gatherer : public QObject {
    Q_OBJECT
public:
    /// newsFile and catalogueFile: full paths of nd.cfg and cd.cfg.
    Gatherer(std::string newsFile, std::string catalogueFile, QObject* parent = nullptr);
    ~Gatherer() override;

    void setSettings(GatherSettings settings) { m_settings = std::move(settings); }

    /// Starts a run for a day text 'yyyy-m-d' (leading zeros allowed). Throws a
    /// std::runtime_error when the text is no day (nothing changes then) or when the
    /// catalogue cannot be read (the status then says "更新出错...").
    void StartUpdate(const QString& dateText);

    /// The catalogue rows, in the catalogue's order. Throws StoreError.
    TArr_str LoadSources();

    /// Drops the queued tasks and asks the running ones to stop; waits for none.
    /// None of them reports.
    void StopAll();

    /// True while a run for the day (a day text, leading zeros or not) has tasks
    /// that have not reported.
    bool isRunning(const QString& dateText) const;

    /// What each source of the last completed run did, in the order they finished.
    const std::vector<SourceResult>& lastResults() const { return m_lastResults; }

    /// Waits up to timeoutMs for the tasks of every run to end; true when none runs.
    static bool waitForWorkers(int timeoutMs);

    /// The running message of a day given as year, month, day.
    static QString RunningMessage(int year, int month, int day);

    QStringList Tasks;
    int TaskCount = 0;
    std::vector<QPointer<TgetRss>> Workers;
    int StartedCount = 0;
    int FinishedCount = 0;
    int newCount() const { return m_newCount->load(); }

signals:
    void statusText(const QString& text);
    /// The run that stored something has ended: the shown day should be listed again.
    void refreshRequested();
    /// A run has ended; lastResults() holds what its sources did.
    void runFinished();

private:
    void OpenSourceDatabase();
    void CloseSourceDatabase();
    void completionStep(const QString& dateText, const SourceResult& result);

    std::string m_newsFile;
    store::Database m_abscd;
    /// The catalogue's listing rules as the last run read them.
    std::shared_ptr<const std::vector<extract::ListingRule>> m_rules;
    GatherSettings m_settings;
    QString m_runningDay; ///< ISO day of the run under way; "" when none
    std::vector<SourceResult> m_results;
    std::vector<SourceResult> m_lastResults;
    std::shared_ptr<std::atomic<int>> m_newCount = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<RunQueue> m_queue;
};

/// Year, month and day of a day text written 'yyyy-m-d' with or without leading zeros.
bool ParseDayText(const QString& text, int& year, int& month, int& day);

} // namespace velmora::gather
