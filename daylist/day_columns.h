#pragma once

#include <QColor>

namespace velmora::daylist {

/// Column indices of the day list, the one definition every action uses.
enum Column : int {
    ColSerial = 0,
    ColRead = 1,
    ColFlag = 2,
    ColTitle = 3,
    ColTime = 4,
    ColSource = 5,
    ColId = 6,
    ColLink = 7,
    ColumnCount = 8
};

/// How a column of the day list looks: its header, width, whether it is shown,
/// the alignment of its cells, and the hint of its footer cell (or none).
struct ColumnSpec {
    const char* header;
    int width;
    bool shown;
    Qt::Alignment alignment;
    const char* footerHint;
};

/// How a column of the Column enum looks.
const ColumnSpec& ColumnSpecOf(int column);

/// Colour of the lines between rows and footer cells.
inline const QColor kGridLine(227, 227, 227);

/// Height of a row, the header and the footer.
inline constexpr int kRowHeight = 18;

} // namespace velmora::daylist
