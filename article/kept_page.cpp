/*
 * Builds the local page an article window shows for a kept copy: a head with the style, base
 * address, title and meta line, then the body, then a closing tail. The head and tail are measured
 * in UTF-8 bytes first, so the body gets whatever room kLocalPageLimit leaves. An HTML body that
 * does not fit is dropped for the copy's text, shortened until its paragraphs fit.
 */
#include "article/kept_page.h"

#include <QStringList>

namespace velmora::article {
namespace {

const char* const kStyle =
    "body{margin:0;background:#fbfaf6;color:#1f1f1f}"
    "main{max-width:40em;margin:0 auto;padding:1.5em 1.2em 3em;"
    "font-family:'Noto Sans CJK SC','Source Han Sans SC','WenQuanYi Micro Hei','Microsoft YaHei',sans-serif;"
    "font-size:17px;line-height:1.8;word-wrap:break-word}"
    "h1{font-size:1.6em;line-height:1.35;margin:.2em 0 .4em}"
    ".meta{color:#6b6b6b;font-size:.85em;border-bottom:1px solid #e2ded3;padding-bottom:.8em}"
    "a{color:#1a5fb4}pre{white-space:pre-wrap}table{border-collapse:collapse}td,th{border:1px solid #ddd;padding:.2em "
    ".4em}";

// Each non-empty line becomes one escaped paragraph; blank lines, including the piece after a
// trailing newline, give nothing.
QString paragraphs(const QString& text) {
    QString out;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        out += QStringLiteral("<p>") + line.toHtmlEscaped() + QStringLiteral("</p>\n");
    return out;
}

} // namespace

QString KeptPageHtml(const KeptPage& page) {
    const QString address = page.address.toHtmlEscaped();
    QString meta;
    if (!page.byline.isEmpty())
        meta += page.byline.toHtmlEscaped() + QStringLiteral(" · ");
    // left(16) keeps 'yyyy-mm-dd hh:mm' and drops the seconds.
    meta += QStringLiteral("保存于 %1 · <a href=\"%2\">原网页</a>").arg(page.keptAt.left(16).toHtmlEscaped(), address);
    const QString head =
        QStringLiteral("<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
                       "<base href=\"%1\" target=\"_blank\"><title>%2</title><style>%3</style></head>\n"
                       "<body><main><h1>%2</h1><p class=\"meta\">%4</p>\n<article>\n")
            .arg(address, page.title.toHtmlEscaped(), QString::fromLatin1(kStyle), meta);
    const QString tail = QStringLiteral("</article></main></body></html>\n");
    QString body = page.html.isEmpty() ? paragraphs(page.text) : page.html;
    const qsizetype room = kLocalPageLimit - (head.toUtf8().size() + tail.toUtf8().size());
    if (body.toUtf8().size() > room) {
        // Cutting HTML could leave a tag open: the text, cut, is shown instead.
        QString text = page.text;
        // Each pass keeps nine tenths of the characters (1000, then 900, then 810), and size*9/10
        // is below size for any size of 1 or more, so the loop ends, at worst with an empty text.
        while (!text.isEmpty() && paragraphs(text).toUtf8().size() > room)
            text.truncate(text.size() * 9 / 10);
        body = paragraphs(text);
    }
    return head + body + tail;
}

} // namespace velmora::article
