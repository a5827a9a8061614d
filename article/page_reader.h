#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

namespace velmora::article {

/// What reading one page gave: the article's parts, or why there are none.
struct ReadPage {
    /// Empty when the page was read; else what went wrong, in words for the user.
    QString error;
    /// The page's address after redirects.
    QUrl address;
    QString title;
    QString byline;
    /// The article's text, one paragraph a line.
    QString text;
    /// The article's cleaned HTML: no scripts, no handlers, pictures as links.
    QString html;
    /// The page process's peak memory so far, KiB (0 when unknown).
    qint64 peakMemoryKiB = 0;
};

/// How a reader reads.
struct ReaderSettings {
    /// The longest a page may take to load and be read, ms; a page still loading then
    /// is read as far as it came.
    int pageTimeoutMs = 30000;
};

/// Reads the article out of web pages, one page at a time, in a browser page with no
/// window. The page process starts with the first read and ends with release().
class PageReader : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~PageReader() override;

    /// Loads an address and reads its article; answers once with finished(). A read
    /// asked for while one runs is refused with an error.
    virtual void read(const QUrl& address) = 0;
    /// Ends the page process until the next read.
    virtual void release() = 0;

signals:
    void finished(const velmora::article::ReadPage& page);
};

/// How the module makes a reader.
using PageReaderMaker = PageReader* (*)(const ReaderSettings& settings, QObject* parent);
inline constexpr const char* kPageReaderMakerName = "velmora_new_page_reader";

/// The module's reader maker (see ResolveInArticleModule). Throws std::runtime_error
/// when the module cannot be loaded.
PageReaderMaker LoadPageReaders();

} // namespace velmora::article
