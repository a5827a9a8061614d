#pragma once

#include <QModelIndex>
#include <QString>

#include <unordered_map>

class QAbstractItemModel;

namespace velmora::store {
class Database;
}

namespace velmora::favourites {

/// What an export adds to a filed item beyond the tree's caption and link.
struct ExportDetails {
    /// The item's date as stored.
    QString date;
    /// The kept copy's text; empty without a copy.
    QString keptText;
};

/// The date and kept text of every filed item, by autoid. Throws StoreError.
std::unordered_map<long long, ExportDetails> ReadExportDetails(store::Database& db);

/// A folder of the favourites tree as one HTML page that opens in any browser: the
/// folder and each folder beneath it a heading (h1 down to h6, deeper ones h6), its
/// filed items a list of links with their dates and, where kept, the copy's text.
/// Items come before subfolders, both in the tree's order. The page is well-formed
/// XML as well as HTML.
QString FolderExportHtml(const QAbstractItemModel& tree, const QModelIndex& folder,
                         const std::unordered_map<long long, ExportDetails>& details);

} // namespace velmora::favourites
