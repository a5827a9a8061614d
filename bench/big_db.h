#pragma once

#include <QDate>
#include <string>

namespace velmora::bench {

/// A news database of rows spread evenly over days days ending with lastDay,
/// made once and kept in the system's temporary folder for later runs.
/// Returns its path.
std::string BigNewsDatabase(int rows, int days, QDate lastDay);

/// Peak resident memory of this process in MiB.
double PeakMemoryMiB();

} // namespace velmora::bench
