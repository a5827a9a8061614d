/*
 * Carries out update runs. StartUpdate checks the day and reads the catalogue through LoadSources,
 * then builds one TgetRss per row, all sharing one context, and submits them to the RunQueue. When
 * tasks end, the queue's threads post a queued call to takeEnded. takeEnded takes each task back
 * out of m_tasks and reports it only if it belongs to the run under way and was not stopped.
 * report counts pending down and emits runFinished when it reaches zero, and StopAll drops the run
 * so that tasks ending later are freed silently.
 */
#include "gather/gatherer.h"

#include "extract/text_helpers.h"
#include "gather/page_state.h"
#include "gather/rule_catalogue.h"
#include "gather/run_queue.h"
#include "store/catalogue.h"

#include <QRegularExpression>

#include <numeric>
#include <stdexcept>

namespace velmora::gather {

// The pattern checks only digit counts, so "2024-2-30" matches; QDate then rejects it, returning
// false with year 2024, month 2, day 30 already written.
bool ParseDayText(const QString& text, int& year, int& month, int& day) {
    static const QRegularExpression re(QStringLiteral("^(\\d{1,4})-(\\d{1,2})-(\\d{1,2})$"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return false;
    year = m.captured(1).toInt();
    month = m.captured(2).toInt();
    day = m.captured(3).toInt();
    return QDate(year, month, day).isValid();
}

int InsertedBy(const std::vector<SourceResult>& results) {
    return std::accumulate(results.begin(), results.end(), 0,
                           [](int sum, const SourceResult& r) { return sum + r.inserted; });
}

Gatherer::Gatherer(std::string newsFile, std::string catalogueFile, QObject* parent)
    : QObject(parent), m_newsFile(std::move(newsFile)), m_abscd(std::move(catalogueFile), "cd") {
    qRegisterMetaType<SourceResult>();
    // The queue's threads only post; the tasks come back on this object's thread.
    m_queue = std::make_unique<RunQueue>(
        m_newsFile, [this] { QMetaObject::invokeMethod(this, &Gatherer::takeEnded, Qt::QueuedConnection); });
}

Gatherer::~Gatherer() {
    // The queue stops and joins its threads before the tasks they borrow are freed.
    m_queue.reset();
}

bool Gatherer::isRunning(const QString& dateText) const {
    int year, month, day;
    // Days are compared as QDates, so "2024-3-5" and "2024-03-05" name the same run.
    return m_run && ParseDayText(dateText, year, month, day) && m_run->day == QDate(year, month, day);
}

int Gatherer::newCount() const { return m_run ? m_run->inserted() : InsertedBy(m_lastResults); }

bool Gatherer::waitForWorkers(int timeoutMs) { return m_queue->waitIdle(timeoutMs); }

std::vector<const TgetRss*> Gatherer::Workers() const {
    std::vector<const TgetRss*> workers = m_latestWorkers;
    // A task already handed back by the queue is freed, so its slot turns null; the vector keeps
    // one slot per task line.
    for (const TgetRss*& slot : workers)
        if (!m_tasks.contains(slot))
            slot = nullptr;
    return workers;
}

void Gatherer::OpenSourceDatabase() {
    m_abscd.setDatabaseName("cd");
    m_abscd.open();
}

void Gatherer::CloseSourceDatabase() { m_abscd.close(); }

TArr_str Gatherer::LoadSources() {
    OpenSourceDatabase();
    TArr_str sources;
    try {
        const std::vector<store::CatalogueRow> rows = store::ReadCatalogue(m_abscd);
        for (auto& column : sources)
            column.reserve(rows.size());
        for (const store::CatalogueRow& row : rows) {
            // A run cannot tell what a source without a key or address would be.
            if (!row.nullField.empty())
                throw store::StoreError("Field '" + row.nullField + "' has no value");
            sources[0].push_back(row.key);
            sources[1].push_back(row.url);
            sources[2].push_back(row.utf8 ? "1" : "0");
        }
        // The rules are replaced only after every row has been accepted.
        m_rules = std::make_shared<const std::vector<extract::ListingRule>>(LoadRules(m_abscd));
    } catch (...) {
        // The database is closed on any failure before rethrowing, so the next call opens it
        // afresh.
        CloseSourceDatabase();
        throw;
    }
    CloseSourceDatabase();
    return sources;
}

void Gatherer::StartUpdate(const QString& dateText) {
    int year, month, dayOfMonth;
    if (!ParseDayText(dateText, year, month, dayOfMonth))
        throw std::runtime_error("'" + dateText.toStdString() + "' is not a valid date");
    const QDate day(year, month, dayOfMonth);
    emit runStarted(day);

    TArr_str sources;
    try {
        sources = LoadSources();
    } catch (const std::exception& e) {
        // Said, so that the running message does not stay and keep the update button dead.
        emit runFailed(QString::fromUtf8(e.what()));
        throw;
    }

    const size_t count = sources[0].size();
    // Each run reads the pages' kept states afresh, on the first task's thread.
    GatherSettings runSettings = m_settings;
    runSettings.pageStates = std::make_shared<SharedPageStates>(m_newsFile);
    const TgetRss::Context context{runSettings, day, m_rules};
    std::vector<std::unique_ptr<TgetRss>> tasks;
    QStringList lines;
    tasks.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const SourceReader reader = FindReader(sources[0][i], *m_rules);
        std::string address = ListingAddress(reader, sources[1][i], day);
        lines << QString::fromStdString(sources[0][i] + "|" + address + "|" + sources[2][i]);
        tasks.push_back(std::make_unique<TgetRss>(sources[0][i], std::move(address), sources[2][i],
                                                  dateText.toStdString(), reader, context));
    }

    m_latestTasks = std::move(lines);
    m_latestWorkers.clear();
    std::vector<TgetRss*> queued;
    queued.reserve(count);
    for (const auto& task : tasks)
        queued.push_back(task.get());
    m_queue->configure(m_settings.concurrency, m_settings.startThread);
    // An empty catalogue skips submit and ends below. When submit fails, each task is failed here
    // and recorded, and the tasks are freed as the vector leaves scope; m_run is untouched, so a
    // run under way goes on.
    if (const std::string whyNot = queued.empty() ? std::string() : m_queue->submit(queued); !whyNot.empty()) {
        // Nothing could be stored: the run fails rather than store on this thread.
        const std::string why = "no thread could be started for storing: " + whyNot;
        m_latestWorkers.assign(count, nullptr);
        m_lastResults.clear();
        for (const auto& task : tasks) {
            task->FailToStart(why);
            m_lastResults.push_back(task->result());
        }
        emit runFailed(QString::fromStdString(why));
        return;
    }

    // A run under way is taken over: its sources still out count towards this one.
    UpdateRun run{m_run ? m_run->id : ++m_lastRunId, dateText, day, m_run ? m_run->pending : 0, {}};
    m_started += static_cast<int>(count);
    run.pending += static_cast<int>(count);
    for (auto& task : tasks) {
        m_latestWorkers.push_back(task.get());
        // The key is taken before the move, since emplace's arguments may be evaluated in any
        // order.
        const TgetRss* key = task.get();
        m_tasks.emplace(key, std::make_pair(std::move(task), run.id));
    }
    m_run = std::move(run);
    // Zero only when the catalogue was empty and no run was taken over.
    if (m_run->pending == 0) {
        // An empty catalogue: the run ends as it starts.
        UpdateRun ended = std::move(*m_run);
        m_run.reset();
        m_lastResults = ended.results;
        emit runFinished(ended.dayText, ended.results);
    }
}

void Gatherer::takeEnded() {
    for (TgetRss* ended : m_queue->takeEnded()) {
        const auto it = m_tasks.find(ended);
        if (it == m_tasks.end())
            continue;
        // The task is freed at the end of this iteration, whether or not it reports; tasks of
        // replaced or stopped runs end here unreported.
        std::unique_ptr<TgetRss> task = std::move(it->second.first);
        const std::uint64_t runId = it->second.second;
        m_tasks.erase(it);
        if (m_run && m_run->id == runId && !task->isInterruptionRequested())
            report(*task);
    }
}

void Gatherer::report(const TgetRss& task) {
    m_run->results.push_back(task.result());
    --m_run->pending;
    emit sourceFinished(task.result());
    // A slot of sourceFinished can end the run through StopAll, so m_run is checked again.
    if (!m_run || m_run->pending != 0)
        return;
    UpdateRun ended = std::move(*m_run);
    m_run.reset();
    m_lastResults = ended.results;
    // The finishing task's day text may be that of a run this one took over.
    emit runFinished(QString::fromStdString(task.DateText), ended.results);
}

void Gatherer::StopAll() {
    m_queue->stopAll();
    // Its sources will never report: the run ends here, and a new one starts afresh.
    m_run.reset();
}

} // namespace velmora::gather
