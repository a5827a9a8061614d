#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace velmora::shell {

/// What the program's own start page shows of today.
struct Overview {
    QString day; ///< today, as the page heads it
    int total = 0;
    int unread = 0;
    struct Item {
        QString title;
        QString link;
        bool watched = false;
    };
    /// The newest items, watched ones first.
    std::vector<Item> items;
    /// The sources needing attention: their address and why.
    std::vector<std::pair<QString, QString>> sources;
};

/// The most items the start page lists.
inline constexpr int kOverviewItems = 15;

/// The start page "今日概览" shown when the maker's home page cannot be loaded: today's
/// counts, the newest items as links that open in new article windows, and the
/// sources needing attention. Every text from outside is escaped.
QString OverviewPage(const Overview& overview);

} // namespace velmora::shell
