/*
 * Converts the store's catalogue rows to Qt strings, checks a row before saving, and saves or
 * removes rows. SaveRow rereads the stored catalogue, so CheckRow compares against what is stored
 * now.
 */
#include "sources/catalogue.h"

#include "extract/source_kinds.h"
#include "store/catalogue.h"

#include <QUrl>

#include <algorithm>
#include <stdexcept>

namespace velmora::sources {

std::vector<CatalogueRow> ReadCatalogue(store::Database& cd) {
    std::vector<CatalogueRow> rows;
    for (const store::CatalogueRow& row : store::ReadCatalogue(cd))
        rows.push_back({row.rowid, QString::fromStdString(row.key), QString::fromStdString(row.url), row.utf8});
    return rows;
}

QString CheckRow(const CatalogueRow& row, const QString& keepKey, const QStringList& ruleNames,
                 const std::vector<CatalogueRow>& catalogue) {
    const QString url = row.url.trimmed();
    if (url.isEmpty())
        return QStringLiteral("请填写列表地址。");
    // The loose parse accepts characters the strict one rejects, so a wrong scheme and a bad
    // character each get their own message.
    const QUrl loose(url);
    if (!loose.isValid() || (loose.scheme() != QLatin1String("http") && loose.scheme() != QLatin1String("https")) ||
        loose.host().isEmpty())
        return QStringLiteral("列表地址必须是以 http:// 或 https:// 开头的网址。");
    if (!QUrl(url, QUrl::StrictMode).isValid())
        return QStringLiteral("列表地址含有网址中不能直接出现的字符（如空格、<、>、\"），请写成 %xx 的形式。");
    const QString key = row.key.trimmed();
    // The key passes when it is a known source kind, a rule's name, or the row's kept key. So an
    // existing row can keep a key that is no longer known.
    if (!extract::FindSourceKind(key.toStdString()) && !ruleNames.contains(key) &&
        (keepKey.isEmpty() || key != keepKey.trimmed()))
        return QStringLiteral("未知的来源类型“%1”。").arg(key);
    // One listing address, one row, as an import keeps it: the same address twice
    // is the same page fetched twice on every run.
    const auto holds = [&](bool itself) {
        return std::any_of(catalogue.begin(), catalogue.end(), [&](const CatalogueRow& r) {
            return (r.rowid == row.rowid) == itself && r.url.trimmed() == url;
        });
    };
    // Another row with this address is allowed only when this row is stored and its stored copy
    // already has the address. Example: saving row 5 with its address unchanged passes even though
    // row 7 shares it.
    if (holds(false) && !(row.rowid && holds(true)))
        return QStringLiteral("这个列表地址已在目录中。");
    return {};
}

std::int64_t SaveRow(store::Database& cd, const CatalogueRow& row, const QString& keepKey,
                     const QStringList& ruleNames) {
    const QString fault = CheckRow(row, keepKey, ruleNames, sources::ReadCatalogue(cd));
    if (!fault.isEmpty())
        throw std::invalid_argument(fault.toStdString());
    return store::WriteCatalogueRow(
        cd, {row.rowid, row.key.trimmed().toStdString(), row.url.trimmed().toStdString(), row.utf8, {}});
}

void RemoveRow(store::Database& cd, std::int64_t rowid) { store::RemoveCatalogueRow(cd, rowid); }

} // namespace velmora::sources
