#include "sources/catalogue.h"

#include "gather/source_kinds.h"
#include "store/database.h"
#include "store/query.h"
#include "store/statements.h"

#include <QUrl>

#include <sqlite3.h>

#include <stdexcept>

namespace velmora::sources {

std::vector<CatalogueRow> ReadCatalogue(store::Database& cd) {
    store::Query q(&cd);
    q.add(store::sql::kCatalogueList);
    q.open();
    std::vector<CatalogueRow> rows;
    for (; !q.eof(); q.next())
        rows.push_back({q.fieldAsInteger("rowid"), QString::fromStdString(q.fieldAsText("pr_name")),
                        QString::fromStdString(q.fieldAsText("pr_url")), q.fieldAsText("utf8") == "1"});
    return rows;
}

QString CheckRow(const CatalogueRow& row, const QString& keepKey) {
    const QString url = row.url.trimmed();
    if (url.isEmpty())
        return QStringLiteral("请填写列表地址。");
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || (parsed.scheme() != QLatin1String("http") && parsed.scheme() != QLatin1String("https")) ||
        parsed.host().isEmpty())
        return QStringLiteral("列表地址必须是以 http:// 或 https:// 开头的网址。");
    const QString key = row.key.trimmed();
    if (!gather::FindSourceKind(key.toStdString()) && (keepKey.isEmpty() || key != keepKey.trimmed()))
        return QStringLiteral("未知的来源类型“%1”。").arg(key);
    return {};
}

std::int64_t SaveRow(store::Database& cd, const CatalogueRow& row, const QString& keepKey) {
    const QString fault = CheckRow(row, keepKey);
    if (!fault.isEmpty())
        throw std::invalid_argument(fault.toStdString());
    std::int64_t rowid = row.rowid;
    cd.writeTransaction([&] {
        store::Query q(&cd);
        q.add(row.rowid ? store::sql::kCatalogueUpdate : store::sql::kInsertCatalogueRow);
        q.setParam("p1", row.key.trimmed().toStdString());
        q.setParam("p2", row.url.trimmed().toStdString());
        q.setParam("p3", row.utf8 ? "1" : "0");
        if (row.rowid)
            q.setParam("p4", row.rowid);
        q.execute();
        if (!row.rowid)
            rowid = sqlite3_last_insert_rowid(cd.handle());
    });
    return rowid;
}

void RemoveRow(store::Database& cd, std::int64_t rowid) {
    cd.writeTransaction([&] {
        store::Query q(&cd);
        q.add(store::sql::kCatalogueDelete);
        q.setParam("p1", rowid);
        q.execute();
    });
}

} // namespace velmora::sources
