#pragma once

#include <QAbstractItemView>
#include <QPoint>

namespace velmora::ui {

/// Where a menu asked for by keyboard (the menu key, Shift+F10) opens: under the
/// current row, where the eye already is; the view's corner without one.
inline QPoint KeyboardMenuPoint(const QAbstractItemView& view) {
    const QRect row = view.visualRect(view.currentIndex());
    return view.viewport()->mapToGlobal(row.isValid() ? row.bottomLeft() : QPoint(0, 0));
}

} // namespace velmora::ui
