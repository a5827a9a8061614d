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

} // namespace velmora::shell
