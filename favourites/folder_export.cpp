#include "favourites/folder_export.h"

#include "favourites/favourites_model.h"
#include "store/database.h"
#include "store/query.h"
#include "store/statements.h"

#include <QAbstractItemModel>

namespace velmora::favourites {
namespace {

QString escaped(const QString& text) { return text.toHtmlEscaped(); }

void writeFolder(QString& out, const QAbstractItemModel& tree, const QModelIndex& folder, int depth,
                 const std::unordered_map<long long, ExportDetails>& details) {
    const int level = std::min(depth, 6);
    out += QStringLiteral("<section>\n<h%1>%2</h%1>\n").arg(level).arg(escaped(folder.data().toString()));
    QString items;
    for (int r = 0; r < tree.rowCount(folder); ++r) {
        const QModelIndex child = tree.index(r, 0, folder);
        if (child.data(FavouritesModel::FolderRole).toBool())
            continue;
        const auto it = details.find(child.data(FavouritesModel::IdRole).toLongLong());
        const ExportDetails none;
        const ExportDetails& d = it == details.end() ? none : it->second;
        items += QStringLiteral("<li><a href=\"%1\">%2</a>")
                     .arg(escaped(child.data(FavouritesModel::LinkRole).toString()), escaped(child.data().toString()));
        if (!d.date.isEmpty())
            items += QStringLiteral(" <time>%1</time>").arg(escaped(d.date.left(10)));
        if (!d.keptText.isEmpty()) {
            items += QStringLiteral("\n<div class=\"kept\">");
            for (const QString& line : d.keptText.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                items += QStringLiteral("<p>%1</p>").arg(escaped(line));
            items += QStringLiteral("</div>\n");
        }
        items += QStringLiteral("</li>\n");
    }
    if (!items.isEmpty())
        out += QStringLiteral("<ul>\n") + items + QStringLiteral("</ul>\n");
    for (int r = 0; r < tree.rowCount(folder); ++r) {
        const QModelIndex child = tree.index(r, 0, folder);
        if (child.data(FavouritesModel::FolderRole).toBool())
            writeFolder(out, tree, child, depth + 1, details);
    }
    out += QStringLiteral("</section>\n");
}

} // namespace

std::unordered_map<long long, ExportDetails> ReadExportDetails(store::Database& db) {
    store::Query q(&db);
    q.add(store::sql::kFavouritesWithCopies);
    q.open();
    std::unordered_map<long long, ExportDetails> out;
    for (; !q.eof(); q.next())
        out[q.fieldAsInteger("autoid")] = {QString::fromStdString(q.fieldAsText("pubdate")),
                                           QString::fromStdString(q.fieldAsText("kept_text"))};
    return out;
}

QString FolderExportHtml(const QAbstractItemModel& tree, const QModelIndex& folder,
                         const std::unordered_map<long long, ExportDetails>& details) {
    QString out =
        QStringLiteral("<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\"/><title>%1</title>\n"
                       "<style>body{max-width:46em;margin:2em auto;padding:0 1em;line-height:1.7;"
                       "font-family:'Noto Sans CJK SC','WenQuanYi Micro Hei',sans-serif}"
                       "time{color:#777;font-size:.85em}.kept{color:#333;font-size:.92em;border-left:3px solid #ddd;"
                       "padding-left:.8em;margin:.3em 0 1em}</style></head>\n<body>\n")
            .arg(escaped(folder.data().toString()));
    writeFolder(out, tree, folder, 1, details);
    out += QStringLiteral("</body></html>\n");
    return out;
}

} // namespace velmora::favourites
