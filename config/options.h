#pragma once

#include <QString>
#include <QStringList>

namespace velmora::config {

/// File name of the options, kept in the data folder beside the databases.
inline constexpr const char* kOptionsFile = "velmora.ini";

/// Which new items of a run are worth a notification.
enum class NotifyMode {
    Never,       ///< "不通知"
    WatchedOnly, ///< "只通知关注词": items whose title holds a word to watch
    AllNew,      ///< "所有新资讯"
};

/// What a person can change in the options dialog, and the day list's sort. Every
/// field has its default, which is what a missing or unreadable file gives.
struct Options {
    /// Minutes between scheduled runs of today; 0: none.
    int intervalMinutes = 30;
    NotifyMode notify = NotifyMode::WatchedOnly;
    /// Words to watch ("关注词"), in the order given, none blank.
    QStringList watchWords;
    /// Sources read at once in a run.
    int concurrency = 8;
    /// Closing the window leaves the program running in the tray.
    bool keepInTray = false;
    /// The day list's sort: "time", "title", "source" or "read"; "" keeps the
    /// latest stored first.
    QString sortColumn;
    bool sortDescending = false;

    bool operator==(const Options&) const = default;
};

/// The highest interval and concurrency the options accept; larger values read as
/// the default.
inline constexpr int kMaxIntervalMinutes = 24 * 60;
inline constexpr int kMaxConcurrency = 32;

/// The options of an INI file. A missing file, one that is not INI, and each key
/// that is absent or holds a value out of range give the defaults; never throws.
Options ReadOptions(const QString& file);

/// Writes every option to the INI file (through a temporary file, so a failed write
/// leaves the old one). False when the file could not be written.
bool WriteOptions(const QString& file, const Options& options);

/// The notification mode's key in the file ("none", "watched", "all").
QString NotifyModeKey(NotifyMode mode);

/// The words to watch in a text: parted by commas (as the file keeps them) or lines
/// (as the dialog shows them), trimmed, blank ones and repeats (case ignored) left out.
QStringList SplitWords(const QString& text);

} // namespace velmora::config
