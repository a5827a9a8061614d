#pragma once

#include <QDate>
#include <string>

namespace velmora::bench {

/// A news database of rows spread evenly over days days ending with lastDay,
/// made once and kept in folder (the system's temporary folder when empty) for later
/// runs. Its titles are all indexed, or, without titleIndex, it is a file as an
/// older version left it: no title index at all. Returns its path.
std::string BigNewsDatabase(int rows, int days, QDate lastDay, const std::string& folder = {}, bool titleIndex = true);

/// Peak resident memory of this process in MiB.
double PeakMemoryMiB();

} // namespace velmora::bench
