/*
 * Builds the fallback start page's HTML from an Overview, and finds the listed item a clicked
 * address belongs to. Both sides of that match go through comparable, so a link the page wrote and
 * the address the engine reports for it compare equal.
 */
#include "shell/start_page.h"

namespace velmora::shell {
namespace {

// An address as the engine reports a link: "http://A/b" and "http://a/b/" alike.
QString comparable(const QUrl& url) {
    QUrl u = url.adjusted(QUrl::NormalizePathSegments | QUrl::StripTrailingSlash);
    if (u.path().isEmpty())
        u.setPath(QStringLiteral("/"));
    if (u.port() == 80 && u.scheme() == QLatin1String("http"))
        u.setPort(-1);
    if (u.port() == 443 && u.scheme() == QLatin1String("https"))
        u.setPort(-1);
    return u.toString(QUrl::FullyEncoded);
}

} // namespace

const Overview::Item* ClickedItem(const Overview& overview, const QUrl& clicked) {
    const QString wanted = comparable(clicked);
    // When two items share a link, the first one listed wins.
    for (const Overview::Item& item : overview.items)
        if (comparable(QUrl(item.link)) == wanted)
            return &item;
    return nullptr;
}

QString OverviewPage(const Overview& o) {
    QString items;
    for (const Overview::Item& item : o.items) {
        // Only web addresses become links; a page of the program's own opens nothing else.
        const bool web =
            item.link.startsWith(QLatin1String("http://")) || item.link.startsWith(QLatin1String("https://"));
        const QString title = item.title.toHtmlEscaped();
        // Watched items get a highlight class and a 关注 mark before the title. Title and link are
        // escaped before they go into the markup.
        items += QStringLiteral("<li%1>%2%3</li>\n")
                     .arg(item.watched ? QStringLiteral(" class=\"watched\"") : QString(),
                          item.watched ? QStringLiteral("<span class=\"mark\">关注</span> ") : QString(),
                          web ? QStringLiteral("<a href=\"%1\">%2</a>").arg(item.link.toHtmlEscaped(), title) : title);
    }
    // An empty list still shows one line saying there is no news today.
    if (items.isEmpty())
        items = QStringLiteral("<li class=\"none\">今天还没有资讯</li>\n");
    QString sources;
    for (const auto& [address, why] : o.sources)
        sources += QStringLiteral("<li>%1：%2</li>\n").arg(address.toHtmlEscaped(), why.toHtmlEscaped());
    // The attention heading and its list appear only when at least one source is listed. The
    // heading gives their count.
    const QString attention = sources.isEmpty()
                                  ? QString()
                                  : QStringLiteral("<h2>%1 个来源需要注意</h2>\n<ul class=\"sources\">\n%2</ul>\n")
                                        .arg(o.sources.size())
                                        .arg(sources);
    // Only the day is escaped here. The counts are numbers, and items and attention are already
    // escaped markup, so they go in as they are.
    return QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>今日概览</title>\n"
                          "<style>body{font-family:sans-serif;margin:24px;color:#222}h1{font-size:20px}"
                          "h2{font-size:15px;margin-top:20px}.counts{color:#555}li{margin:4px 0}"
                          ".watched{background:#fff1c4}.mark{color:#a86400;font-size:12px}a{color:#1a4f9c}"
                          ".sources li{color:#8a2a00}</style></head>\n<body>\n<h1>今日概览</h1>\n"
                          "<p class=\"counts\">%1：共 %2 条，未读 %3 条</p>\n"
                          "<p>无法打开 Velmora 主页，这是本机的概览。</p>\n"
                          "<h2>最新资讯</h2>\n<ul class=\"items\">\n%4</ul>\n%5</body></html>\n")
        .arg(o.day.toHtmlEscaped())
        .arg(o.total)
        .arg(o.unread)
        .arg(items, attention);
}

} // namespace velmora::shell
