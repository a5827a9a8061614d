#pragma once

#include <QPixmap>

namespace velmora::ui {

/// The day list's pictures, numbered as the grid's picture columns use them:
/// 0 unread (closed envelope), 1 read (open envelope), 2 important (red flag),
/// 3 favourite (page with a star). Drawn from resources; never a null pixmap.
QPixmap GridPicture(int number);
/// The header picture of the flag column: the outline of a flag.
QPixmap FlagOutlinePicture();
/// A folder of the favourites tree, open or closed.
QPixmap FolderPicture(bool open = false);
/// A filed item that has a kept copy: a page with a green tick.
QPixmap KeptPicture();
/// The delete command's picture.
QPixmap DeletePicture();

/// Renders one of the program's SVG resources at the given size; a grey square
/// when the resource cannot be drawn, so a picture is never missing.
QPixmap RenderPicture(const QString& resource, int size = 16);

} // namespace velmora::ui
