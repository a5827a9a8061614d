#pragma once

#include <QDate>
#include <QString>

namespace velmora::shell {

// The status line's texts for an update run, the only report a run gives the user.

/// While a run for day is under way.
inline QString RunningMessage(const QDate& day) {
    return QStringLiteral("正在更新【%1】资讯...").arg(day.toString(QStringLiteral("yyyy-MM-dd")));
}

/// A run could not go on, or a source's items could not be stored.
inline QString UpdateErrorMessage() { return QStringLiteral("更新出错..."); }

/// A run has ended; dayText as the run was asked for it, count the items it stored.
inline QString CompletionMessage(const QString& dayText, int count) {
    return QStringLiteral("【%1】资讯更新完毕,共更新：%2条").arg(dayText).arg(count);
}

/// A run has ended, but some of what it fetched could not be stored (a full disk,
/// say): why, and what it did store, so it does not read as done.
inline QString StoreFailedMessage(const QString& dayText, const QString& why, int count) {
    return QStringLiteral("【%1】资讯更新出错：%2,共更新：%3条").arg(dayText, why).arg(count);
}

} // namespace velmora::shell
