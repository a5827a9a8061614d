#pragma once

#include <QModelIndex>
#include <QString>

#include <functional>
#include <vector>

class QAbstractItemModel;

namespace velmora::store {
class Database;
}

namespace velmora::favourites {

/// A node of the favourites tree as an export writes it: plain values, so a worker
/// can write what the window's tree showed.
struct ExportNode {
    /// The row's autoid.
    long long id = 0;
    QString title;
    QString link;
    bool folder = false;
    /// In the tree's order.
    std::vector<ExportNode> children;
};

/// A folder of the tree with everything beneath it, as the tree shows it now.
ExportNode ExportTree(const QAbstractItemModel& tree, const QModelIndex& folder);

/// How an export ended.
struct ExportOutcome {
    /// Filed items written.
    int items = 0;
    /// Empty when the file was written; else why it was not, in words for the user.
    QString error;
    /// Stopped on request: nothing was written.
    bool cancelled = false;
};

/// Writes a folder as one HTML page that opens in any browser: the folder and each
/// folder beneath it a heading (h1 down to h6, deeper ones h6), its filed items a
/// list of links with their dates and, where kept, the copy's text, read from db item
/// by item. Items come before subfolders, both in the tree's order; what lies under a
/// filed item (a node dragged onto it) is written within its entry. The page is
/// well-formed XML as well as HTML. It is written beside the file and put in its
/// place only when whole, so a file already there stays as it was on any failure.
/// progress(done, total) is called after each item; false stops the export. Any
/// thread that owns db; throws nothing.
ExportOutcome WriteFolderExport(store::Database& db, const ExportNode& folder, const QString& file,
                                const std::function<bool(int done, int total)>& progress);

} // namespace velmora::favourites
