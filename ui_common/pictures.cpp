/*
 * Draws the program's SVG resources into square pixmaps and keeps each result for reuse. The named
 * picture functions each map to a fixed resource path and call RenderPicture at its default size
 * of 16.
 */
#include "ui_common/pictures.h"

#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

namespace velmora::ui {

QPixmap RenderPicture(const QString& resource, int size) {
    // The cache is a function-local static that lasts for the whole run and is never trimmed. Its
    // key joins the path and the size, so ":/pictures/read.svg" at 16 and at 24 are stored as two
    // separate entries.
    static QHash<QString, QPixmap> cache;
    const QString key = resource + QLatin1Char('@') + QString::number(size);
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(resource);
    QPainter painter(&pixmap);
    // A resource that cannot be loaded gives a grey square inset by 2 pixels on each side (12×12
    // inside 16×16) on a transparent ground, not an empty pixmap.
    if (renderer.isValid())
        renderer.render(&painter);
    else
        painter.fillRect(pixmap.rect().adjusted(2, 2, -2, -2), Qt::gray);
    // The painter is ended before the pixmap is stored and returned, so the drawing is finished
    // first.
    painter.end();
    cache.insert(key, pixmap);
    return pixmap;
}

QPixmap GridPicture(int number) {
    static const char* const names[] = {":/pictures/unread.svg", ":/pictures/read.svg", ":/pictures/important.svg",
                                        ":/pictures/favourite.svg"};
    // Numbers outside 0..3 return an empty pixmap without reaching the resource table.
    if (number < 0 || number > 3)
        return {};
    return RenderPicture(QString::fromLatin1(names[number]));
}

QPixmap FlagOutlinePicture() { return RenderPicture(QStringLiteral(":/pictures/flag_outline.svg")); }

QPixmap FolderPicture(bool open) {
    return RenderPicture(open ? QStringLiteral(":/pictures/folder_open.svg") : QStringLiteral(":/pictures/folder.svg"));
}

QPixmap KeptPicture() { return RenderPicture(QStringLiteral(":/pictures/kept.svg")); }

QPixmap DeletePicture() { return RenderPicture(QStringLiteral(":/pictures/exit.svg")); }

} // namespace velmora::ui
