#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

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
        long long id = 0; ///< the item's autoid
    };
    /// The newest items, watched ones first.
    std::vector<Item> items;
    /// The sources needing attention: their address and why.
    std::vector<std::pair<QString, QString>> sources;
};

/// The most items the start page lists.
inline constexpr int kOverviewItems = 15;

/// The start page "今日概览" shown when the maker's home page cannot be loaded: today's
/// counts, the newest items as links, and the sources needing attention. Every text
/// from outside is escaped. The links are left to the window showing the page, which
/// opens them as the day list opens its items (see ClickedItem).
QString OverviewPage(const Overview& overview);

/// The item a link clicked on the overview page leads to, as the browser engine
/// reports the address (host in lower case, an empty path as "/", characters
/// percent-encoded); null for an address the page does not list.
const Overview::Item* ClickedItem(const Overview& overview, const QUrl& clicked);

} // namespace velmora::shell
