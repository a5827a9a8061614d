#include "gather/gatherer.h"

#include "extract/source_kinds.h"
#include "extract/text_helpers.h"
#include "gather/item_store.h"
#include "gather/page_state.h"
#include "gather/rule_catalogue.h"
#include "store/catalogue.h"

#include <QDate>
#include <QRegularExpression>

#include <algorithm>
#include <stdexcept>

namespace velmora::gather {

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

Gatherer::Gatherer(std::string newsFile, std::string catalogueFile, QObject* parent)
    : QObject(parent), m_newsFile(std::move(newsFile)), m_abscd(std::move(catalogueFile), "cd") {
    qRegisterMetaType<SourceResult>();
}

Gatherer::~Gatherer() = default;

namespace {

// The status line's texts, the only report a run gives the user.
QString ErrorMessage() { return QStringLiteral("更新出错..."); }
QString StoreFailedMessage(const QString& dateText, const QString& why, int count) {
    return QStringLiteral("【%1】资讯更新出错：%2,共更新：%3条").arg(dateText, why).arg(count);
}
QString CompletionMessage(const QString& dateText, int count) {
    return QStringLiteral("【%1】资讯更新完毕,共更新：%2条").arg(dateText).arg(count);
}

} // namespace

QString Gatherer::RunningMessage(int year, int month, int day) {
    return QStringLiteral("正在更新【%1】资讯...").arg(QDate(year, month, day).toString(QStringLiteral("yyyy-MM-dd")));
}

bool Gatherer::isRunning(const QString& dateText) const {
    int year, month, day;
    if (m_runningDay.isEmpty() || !ParseDayText(dateText, year, month, day))
        return false;
    return m_runningDay == QDate(year, month, day).toString(Qt::ISODate);
}

bool Gatherer::waitForWorkers(int timeoutMs) { return TgetRss::waitForAll(timeoutMs); }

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
        m_rules = std::make_shared<const std::vector<extract::ListingRule>>(LoadRules(m_abscd));
    } catch (...) {
        CloseSourceDatabase();
        throw;
    }
    CloseSourceDatabase();
    return sources;
}

void Gatherer::StartUpdate(const QString& dateText) {
    m_newCount->store(0);
    int year, month, day;
    if (!ParseDayText(dateText, year, month, day))
        throw std::runtime_error("'" + dateText.toStdString() + "' is not a valid date");
    emit statusText(RunningMessage(year, month, day));
    m_runningDay = QDate(year, month, day).toString(Qt::ISODate);

    TArr_str sources;
    try {
        sources = LoadSources();
    } catch (...) {
        // Without this the running message would stay and the update button would
        // stay dead for the rest of the day.
        emit statusText(ErrorMessage());
        m_runningDay.clear();
        throw;
    }

    const QDate date(year, month, day);
    Tasks.clear();
    std::vector<std::string> addresses;
    addresses.reserve(sources[0].size());
    for (size_t i = 0; i < sources[0].size(); ++i) {
        const extract::SourceKind* kind = extract::FindSourceKind(sources[0][i]);
        const extract::ListingRule* rule = kind || !m_rules ? nullptr : FindRule(*m_rules, sources[0][i]);
        addresses.push_back(kind   ? kind->listingAddress(sources[1][i], date)
                            : rule ? extract::RuleAddress(*rule, extract::Trimmed(sources[1][i]), date)
                                   : sources[1][i]);
        Tasks << QString::fromStdString(sources[0][i] + "|" + addresses.back() + "|" + sources[2][i]);
    }
    TaskCount = static_cast<int>(Tasks.size());
    Workers.assign(static_cast<size_t>(TaskCount), nullptr);

    m_results.clear();
    if (TaskCount == 0) {
        m_runningDay.clear();
        m_lastResults.clear();
        emit statusText(CompletionMessage(dateText, 0));
        emit runFinished();
        return;
    }
    if (!m_queue)
        m_queue = std::make_shared<RunQueue>(m_newsFile);
    m_queue->configure(m_settings.concurrency, m_settings.startThread);
    // Each run reads the pages' kept states afresh, on the first task's thread.
    GatherSettings runSettings = m_settings;
    runSettings.pageStates = std::make_shared<SharedPageStates>(m_newsFile);
    const TgetRss::Context context{m_newsFile, m_newCount, runSettings, date.toString(Qt::ISODate).toStdString(),
                                   m_rules};
    std::vector<TgetRss*> tasks;
    tasks.reserve(static_cast<size_t>(TaskCount));
    for (int i = 0; i < TaskCount; ++i) {
        ++StartedCount;
        // Built from the catalogue's columns, not by cutting the task line, since an
        // address may hold "|".
        const auto row = static_cast<size_t>(i);
        auto* worker = new TgetRss(sources[0][row], addresses[row], sources[2][row], dateText.toStdString(), context);
        connect(worker, &TgetRss::workDone, this, &Gatherer::completionStep, Qt::QueuedConnection);
        Workers[row] = worker;
        tasks.push_back(worker);
    }
    m_queue->submit(tasks);
}

void Gatherer::completionStep(const QString& reportedDay, const SourceResult& reported) {
    QString dateText;
    SourceResult result;
    {
        std::lock_guard lock(TgetRss::reportMutex());
        dateText = reportedDay;
        result = reported;
    }
    if (result.storeFailed)
        emit statusText(ErrorMessage());
    m_results.push_back(std::move(result));
    ++FinishedCount;
    if (FinishedCount != StartedCount)
        return;
    m_runningDay.clear();
    m_lastResults = std::move(m_results);
    m_results.clear();
    const int count = m_newCount->load();
    if (count != 0)
        emit refreshRequested();
    // A run that could not store a page does not read as done.
    const auto failed =
        std::find_if(m_lastResults.begin(), m_lastResults.end(), [](const SourceResult& r) { return r.storeFailed; });
    emit statusText(failed != m_lastResults.end()
                        ? StoreFailedMessage(dateText, QString::fromStdString(failed->error), count)
                        : CompletionMessage(dateText, count));
    emit runFinished();
}

void Gatherer::StopAll() {
    if (m_queue)
        m_queue->stopAll();
    for (const QPointer<TgetRss>& w : Workers)
        if (w)
            w->requestInterruption();
}

} // namespace velmora::gather
