#pragma once

#include "gather/gatherer.h"
#include "support/event_wait.h"

#include <QObject>

#include <vector>

namespace velmora::test {

/// What a gatherer's runs told, in order, and a wait for the next run to end.
class RunWatch {
public:
    struct Finished {
        QString day;
        std::vector<gather::SourceResult> results;
        int inserted = 0;
    };

    explicit RunWatch(gather::Gatherer& gatherer) {
        QObject::connect(&gatherer, &gather::Gatherer::runStarted,
                         [this](const QDate& day) { events << "started " + day.toString(Qt::ISODate); });
        QObject::connect(&gatherer, &gather::Gatherer::sourceFinished, [this](const gather::SourceResult& r) {
            if (r.storeFailed)
                events << "store failed";
        });
        QObject::connect(&gatherer, &gather::Gatherer::runFinished,
                         [this](const QString& day, const std::vector<gather::SourceResult>& results) {
                             finished.push_back({day, results, gather::InsertedBy(results)});
                             events << QStringLiteral("finished %1 %2").arg(day).arg(finished.back().inserted);
                             ++m_ends;
                         });
        QObject::connect(&gatherer, &gather::Gatherer::runFailed, [this](const QString& why) {
            events << "failed: " + why;
            ++m_ends;
        });
    }

    /// Runs the event loop until a run ends (finished or failed) beyond those waited for already.
    bool ended(int timeoutMs = 10000) {
        const int want = ++m_waited;
        return waitFor([&] { return m_ends >= want; }, timeoutMs);
    }
    /// The events that say a run finished.
    QStringList finishes() const { return events.filter(QStringLiteral("finished ")); }

    /// "started <day>", "store failed", "finished <day text> <count>", "failed: <why>".
    QStringList events;
    std::vector<Finished> finished;

private:
    int m_ends = 0;
    int m_waited = 0;
};

} // namespace velmora::test
