/*
 * Writes a favourites folder, with everything beneath it, as one HTML page. ExportTree first
 * copies the model's subtree into plain ExportNode values, so the writing needs no model.
 * WriteFolderExport then counts the filed items, opens a FileInPlace and has an ExportWriter walk
 * the nodes. The writer reads each item's date and kept text through one reused query, and flushes
 * the gathered page in pieces. The progress callback is asked after each item, and a false answer
 * ends the walk. A stopped, failed or throwing export returns before commit, so the temporary file
 * is removed and no file appears.
 */
#include "favourites/folder_export.h"

#include "favourites/favourites_model.h"
#include "store/database.h"
#include "store/query.h"
#include "store/statements.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmora::favourites {
namespace {

QString escaped(const QString& text) { return text.toHtmlEscaped(); }

// Only filed items count: a folder adds 0 and an item 1, plus whatever lies beneath each. For
// example, a folder holding two items, one of which has a dragged folder with one item under it,
// gives 3.
int countItems(const ExportNode& node) {
    int n = node.folder ? 0 : 1;
    for (const ExportNode& child : node.children)
        n += countItems(child);
    return n;
}

// Full disk and quota share one message naming the file. Permission and read-only errors name the
// containing folder, as do a missing path or a non-folder. Any other error names the file together
// with the system's strerror text.
QString writeError(int error, const QString& file) {
    const QString native = QDir::toNativeSeparators(file);
    const QString folder = QDir::toNativeSeparators(QFileInfo(file).absolutePath());
    switch (error) {
    case ENOSPC:
    case EDQUOT: return QStringLiteral("磁盘已满，没有导出到 %1。").arg(native);
    case EACCES:
    case EPERM:
    case EROFS: return QStringLiteral("文件夹 %1 不能写入，没有导出。").arg(folder);
    case ENOENT:
    case ENOTDIR: return QStringLiteral("文件夹 %1 不存在，没有导出。").arg(folder);
    default: return QStringLiteral("无法导出到 %1：%2").arg(native, QString::fromLocal8Bit(std::strerror(error)));
    }
}

// A file written under a temporary name beside its place and renamed into it once
// whole: a failure at any point leaves no half file and the old file, if any, as it was.
// The error numbers are kept, as a full disk and a folder that cannot be written need
// different words.
class FileInPlace {
public:
    // mkstemp replaces the six X's in the buffer with a unique suffix and creates the file there.
    // On failure m_temp stays empty, so the destructor unlinks nothing; the fchmod widens
    // mkstemp's 0600 mode.
    explicit FileInPlace(const QString& file) : m_target(QFile::encodeName(file)) {
        QByteArray pattern = m_target + ".XXXXXX";
        m_fd = ::mkstemp(pattern.data());
        if (m_fd < 0) {
            m_error = errno;
            return;
        }
        m_temp = pattern;
        ::fchmod(m_fd, 0644);
    }
    // Runs on every return path: unless commit renamed the file and cleared m_temp, the temporary
    // file is closed and removed.
    ~FileInPlace() {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_temp.isEmpty())
            ::unlink(m_temp.constData());
    }
    FileInPlace(const FileInPlace&) = delete;
    FileInPlace& operator=(const FileInPlace&) = delete;

    /// The error number of the first failure, 0 while there is none.
    int error() const { return m_error; }

    // Loops because write may take fewer bytes than asked; an interrupted call is retried. Once
    // m_error is set, this and every later write does nothing.
    void write(const QByteArray& bytes) {
        for (qsizetype at = 0; m_error == 0 && at < bytes.size();) {
            const ssize_t n = ::write(m_fd, bytes.constData() + at, static_cast<size_t>(bytes.size() - at));
            if (n < 0 && errno != EINTR)
                m_error = errno;
            else if (n > 0)
                at += n;
        }
    }

    // The descriptor is closed even after an earlier error, and is marked closed first so the
    // destructor does not close it again. The rename runs only when nothing failed.
    void commit() {
        // A full disk may show only when the data reach it.
        if (m_error == 0 && ::fsync(m_fd) != 0)
            m_error = errno;
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0 && m_error == 0)
            m_error = errno;
        if (m_error == 0 && ::rename(m_temp.constData(), m_target.constData()) != 0)
            m_error = errno;
        if (m_error == 0)
            m_temp.clear();
    }

private:
    QByteArray m_target;
    QByteArray m_temp;
    int m_fd = -1;
    int m_error = 0;
};

class ExportWriter {
public:
    ExportWriter(store::Database& db, FileInPlace& out, int total,
                 const std::function<bool(int done, int total)>& progress)
        : m_out(out), m_query(&db), m_total(total), m_progress(progress) {}

    /// False when stopped or the file failed.
    bool folder(const ExportNode& node, int depth) {
        // Headings stop at h6: depth 1 gives h1, and depth 8 still gives h6.
        const int level = std::min(depth, 6);
        m_page += QStringLiteral("<section>\n<h%1>%2</h%1>\n").arg(level).arg(escaped(node.title));
        if (!children(node, depth + 1))
            return false;
        m_page += QStringLiteral("</section>\n");
        return true;
    }

    void append(const QString& text) { m_page += text; }

    /// Writes what is gathered so far.
    void flush() {
        m_out.write(m_page.toUtf8());
        m_page.clear();
    }

    int done() const { return m_done; }

private:
    // Items first, then folders. A node dragged onto a filed item lies under it, so an
    // item's children are written as well, within its entry.
    bool children(const ExportNode& node, int depth) {
        // The list is opened only on the first item, so a folder holding only subfolders gets no
        // empty ul.
        bool anyItem = false;
        for (const ExportNode& child : node.children) {
            if (child.folder)
                continue;
            if (!anyItem)
                m_page += QStringLiteral("<ul>\n");
            anyItem = true;
            if (!item(child, depth))
                return false;
        }
        if (anyItem)
            m_page += QStringLiteral("</ul>\n");
        for (const ExportNode& child : node.children)
            if (child.folder && !folder(child, depth))
                return false;
        return true;
    }

    // The one query is cleared and rebound for each item; with no row, the date and kept text stay
    // empty and are left out.
    bool item(const ExportNode& node, int depth) {
        m_query.clear();
        m_query.add(store::sql::kExportItem);
        m_query.setParam("p1", node.id);
        m_query.open();
        const QString date = m_query.eof() ? QString() : QString::fromStdString(m_query.fieldAsText("pubdate"));
        const QString kept = m_query.eof() ? QString() : QString::fromStdString(m_query.fieldAsText("kept_text"));
        m_query.close();
        m_page += QStringLiteral("<li><a href=\"%1\">%2</a>").arg(escaped(node.link), escaped(node.title));
        if (!date.isEmpty())
            m_page += QStringLiteral(" <time>%1</time>").arg(escaped(date.left(10)));
        if (!kept.isEmpty()) {
            m_page += QStringLiteral("\n<div class=\"kept\">");
            // Each non-empty line of the kept text becomes its own paragraph; blank lines are
            // dropped.
            for (const QString& line : kept.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                m_page += QStringLiteral("<p>%1</p>").arg(escaped(line));
            m_page += QStringLiteral("</div>\n");
        }
        ++m_done;
        // A folder of many long copies is never held whole in memory.
        if (m_page.size() > 256 * 1024)
            flush();
        // Checked after the flush, so a write failure from it stops the walk here. The open li is
        // left unclosed, because the file is then discarded.
        if (m_out.error() != 0 || (m_progress && !m_progress(m_done, m_total)))
            return false;
        // Nodes lying under a filed item are written inside that item's li.
        if (!node.children.empty() && !children(node, depth))
            return false;
        m_page += QStringLiteral("</li>\n");
        return true;
    }

    FileInPlace& m_out;
    store::Query m_query;
    QString m_page;
    int m_total;
    int m_done = 0;
    // Holds a reference to the caller's callback, so the writer must not outlive the call that
    // made it.
    const std::function<bool(int, int)>& m_progress;
};

} // namespace

// Recurses through column 0 only and copies id, caption, link and the folder flag of every node.
ExportNode ExportTree(const QAbstractItemModel& tree, const QModelIndex& folder) {
    ExportNode node{folder.data(FavouritesModel::IdRole).toLongLong(),
                    folder.data().toString(),
                    folder.data(FavouritesModel::LinkRole).toString(),
                    folder.data(FavouritesModel::FolderRole).toBool(),
                    {}};
    for (int r = 0; r < tree.rowCount(folder); ++r)
        node.children.push_back(ExportTree(tree, tree.index(r, 0, folder)));
    return node;
}

ExportOutcome WriteFolderExport(store::Database& db, const ExportNode& folder, const QString& file,
                                const std::function<bool(int done, int total)>& progress) {
    ExportOutcome outcome;
    FileInPlace out(file);
    if (out.error() != 0) {
        outcome.error = writeError(out.error(), file);
        return outcome;
    }
    // The total is counted before any writing, so progress can report done out of total.
    ExportWriter writer(db, out, countItems(folder), progress);
    writer.append(
        QStringLiteral("<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\"/><title>%1</title>\n"
                       "<style>body{max-width:46em;margin:2em auto;padding:0 1em;line-height:1.7;"
                       "font-family:'Noto Sans CJK SC','WenQuanYi Micro Hei',sans-serif}"
                       "time{color:#777;font-size:.85em}.kept{color:#333;font-size:.92em;border-left:3px solid #ddd;"
                       "padding-left:.8em;margin:.3em 0 1em}</style></head>\n<body>\n")
            .arg(escaped(folder.title)));
    try {
        if (!writer.folder(folder, 1)) {
            // A false result with no file error can only come from the progress callback, so it
            // counts as cancelled.
            outcome.cancelled = out.error() == 0;
            if (out.error() != 0)
                outcome.error = writeError(out.error(), file);
            return outcome;
        }
    } catch (const std::exception& e) {
        outcome.error = QStringLiteral("无法读取收藏，没有导出：%1").arg(QString::fromUtf8(e.what()));
        return outcome;
    }
    writer.append(QStringLiteral("</body></html>\n"));
    writer.flush();
    // The items count is set only when the commit's sync, close and rename all succeeded.
    out.commit();
    if (out.error() != 0)
        outcome.error = writeError(out.error(), file);
    else
        outcome.items = writer.done();
    return outcome;
}

} // namespace velmora::favourites
