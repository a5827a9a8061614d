#include "gather/gatherer.h"

#include "store/statements.h"
#include "gather/text_helpers.h"

#include <QDate>
#include <QRegularExpression>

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
    : QObject(parent), m_newsFile(std::move(newsFile)), m_abscd(std::move(catalogueFile), "cd") {}

Gatherer::~Gatherer() = default;

QString Gatherer::RunningMessage(int year, int month, int day) {
    return QStringLiteral("正在更新【%1】资讯...").arg(QDate(year, month, day).toString(QStringLiteral("yyyy-MM-dd")));
}

void Gatherer::OpenSourceDatabase() {
    m_abscd.setDatabaseName("cd");
    m_abscd.open();
    m_qrycd.setDatabase(&m_abscd);
}

void Gatherer::CloseSourceDatabase() {
    m_qrycd.close();
    m_abscd.close();
}

TArr_str Gatherer::LoadSources() {
    OpenSourceDatabase();
    TArr_str sources;
    try {
        m_qrycd.clear();
        m_qrycd.add(store::sql::kCatalogueRows);
        m_qrycd.open();
        for (auto& column : sources)
            column.reserve(static_cast<size_t>(m_qrycd.recordCount()));
        static const char* const fields[3] = {"pr_name", "pr_url", "utf8"};
        while (!m_qrycd.eof()) {
            for (int c = 0; c < 3; ++c) {
                if (m_qrycd.fieldIsNull(fields[c]))
                    throw store::StoreError(std::string("Field '") + fields[c] + "' has no value");
                sources[static_cast<size_t>(c)].push_back(m_qrycd.fieldAsText(fields[c]));
            }
            m_qrycd.next();
        }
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

    TArr_str sources;
    try {
        sources = LoadSources();
    } catch (...) {
        // Without this the running message would stay and the update button would
        // stay dead for the rest of the day.
        emit statusText(QStringLiteral("更新出错..."));
        throw;
    }

    const QDate date(year, month, day);
    const std::string padded = date.toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    const std::string plain = date.toString(QStringLiteral("yyyy-M-d")).toStdString();
    Tasks.clear();
    for (size_t i = 0; i < sources[0].size(); ++i) {
        const std::string_view key = Trimmed(sources[0][i]);
        std::string address = sources[1][i];
        if (key == "admin5")
            address += padded + ".shtml";
        else if (key == "chinaz")
            address += "?date=" + padded;
        else if (key == "jz123")
            address += "?postdate=" + plain;
        Tasks << QString::fromStdString(sources[0][i] + "|" + address + "|" + sources[2][i]);
    }
    TaskCount = static_cast<int>(Tasks.size());
    Workers.assign(static_cast<size_t>(TaskCount), nullptr);

    if (TaskCount == 0) {
        emit statusText(QStringLiteral("【%1】资讯更新完毕,共更新：0条").arg(dateText));
        return;
    }
    const TgetRss::Context context{m_newsFile, m_newCount, m_settings};
    for (int i = 0; i < TaskCount; ++i) {
        ++StartedCount;
        const std::vector<std::string> pieces = SplitString(Tasks[i].toStdString(), '|');
        auto piece = [&](size_t k) { return k < pieces.size() ? pieces[k] : std::string(); };
        auto* worker = new TgetRss(piece(0), piece(1), piece(2), dateText.toStdString(), context);
        connect(worker, &TgetRss::workDone, this, &Gatherer::completionStep, Qt::QueuedConnection);
        Workers[static_cast<size_t>(i)] = worker;
        worker->start();
    }
}

void Gatherer::completionStep(const QString& dateText, const QString& error) {
    if (!error.isEmpty())
        emit statusText(QStringLiteral("更新出错..."));
    ++FinishedCount;
    if (FinishedCount != StartedCount)
        return;
    const int count = m_newCount->load();
    if (count != 0)
        emit refreshRequested();
    emit statusText(QStringLiteral("【%1】资讯更新完毕,共更新：%2条").arg(dateText).arg(count));
}

void Gatherer::StopAll() {
    for (int i = 0; i < TaskCount && i < static_cast<int>(Workers.size()); ++i)
        if (TgetRss* w = Workers[static_cast<size_t>(i)])
            w->requestInterruption();
}

} // namespace velmora::gather
