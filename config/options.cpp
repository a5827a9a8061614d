/*
 * Reads and writes the user's options as an INI file through QSettings, checking every value it
 * reads and falling back to the Options defaults for anything absent or malformed. ReadOptions
 * checks each key in turn: integers through intIn, the mode through the NotifyModeKey names, words
 * through SplitWords, and the sort column against a fixed list. WriteOptions writes the same keys
 * into a sibling ".new" file and renames it over the target. The two functions share the key
 * constants and the mode and sort names, so the names written are the names read.
 */
#include "config/options.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

#include <cstdio>

namespace velmora::config {
namespace {

// Keys are grouped as the README documents them; a person may edit the file.
constexpr const char* kInterval = "schedule/interval";
constexpr const char* kConcurrency = "schedule/concurrency";
constexpr const char* kNotify = "notify/mode";
constexpr const char* kWords = "notify/words";
constexpr const char* kKeepInTray = "window/keepInTray";
constexpr const char* kSortColumn = "list/sortColumn";
constexpr const char* kSortOrder = "list/sortOrder";

const char* const kSortColumns[] = {"time", "title", "source", "read"};

// Parses a key as a trimmed integer and keeps it only within low..high inclusive; a missing key,
// text such as "abc", or 2000 for the interval (above 24 * 60 = 1440) all give the fallback.
int intIn(const QSettings& s, const char* key, int low, int high, int fallback) {
    bool ok = false;
    const int v = s.value(QLatin1String(key)).toString().trimmed().toInt(&ok);
    return ok && v >= low && v <= high ? v : fallback;
}

// QSettings may return an unquoted comma list as a QStringList rather than one string; joining it
// again with commas lets SplitWords handle both shapes alike.
QStringList wordsOf(const QVariant& value) {
    // A hand-edited line may separate words with commas, or hold one word.
    return SplitWords(value.typeId() == QMetaType::QStringList ? value.toStringList().join(QLatin1Char(','))
                                                               : value.toString());
}

} // namespace

QStringList SplitWords(const QString& text) {
    QStringList out;
    for (const QString& part : text.split(QRegularExpression(QStringLiteral("[\n,]")))) {
        const QString word = part.trimmed();
        // The repeat check ignores case, so "AI, ai" keeps only the first spelling, "AI".
        if (!word.isEmpty() && !out.contains(word, Qt::CaseInsensitive))
            out << word;
    }
    return out;
}

// WatchedOnly breaks out to the shared return, so it and any value not matched by a case map to
// "watched".
QString NotifyModeKey(NotifyMode mode) {
    switch (mode) {
    case NotifyMode::Never: return QStringLiteral("none");
    case NotifyMode::AllNew: return QStringLiteral("all");
    case NotifyMode::WatchedOnly: break;
    }
    return QStringLiteral("watched");
}

Options ReadOptions(const QString& file) {
    Options o;
    // A missing path or a directory gives the defaults untouched.
    if (!QFileInfo(file).isFile())
        return o;
    const QSettings s(file, QSettings::IniFormat);
    // A file QSettings cannot parse is ignored as a whole rather than read in part.
    if (s.status() != QSettings::NoError)
        return o;
    o.intervalMinutes = intIn(s, kInterval, 0, kMaxIntervalMinutes, o.intervalMinutes);
    o.concurrency = intIn(s, kConcurrency, 1, kMaxConcurrency, o.concurrency);
    const QString mode = s.value(QLatin1String(kNotify)).toString().trimmed();
    // Matching is case-sensitive; an unknown text such as "All" matches no mode and leaves the
    // default WatchedOnly.
    for (NotifyMode m : {NotifyMode::Never, NotifyMode::WatchedOnly, NotifyMode::AllNew})
        if (mode == NotifyModeKey(m))
            o.notify = m;
    o.watchWords = wordsOf(s.value(QLatin1String(kWords)));
    const QString tray = s.value(QLatin1String(kKeepInTray)).toString().trimmed();
    // Only "true" or "1" turn the tray option on; anything else, "yes" included, reads as false.
    o.keepInTray = tray == QLatin1String("true") || tray == QLatin1String("1");
    const QString column = s.value(QLatin1String(kSortColumn)).toString().trimmed();
    // Only a listed column name is taken; any other text keeps the empty default, the stored
    // order.
    for (const char* c : kSortColumns)
        if (column == QLatin1String(c))
            o.sortColumn = column;
    // Any text other than exactly "descending" reads as ascending.
    o.sortDescending = s.value(QLatin1String(kSortOrder)).toString().trimmed() == QLatin1String("descending");
    return o;
}

bool WriteOptions(const QString& file, const Options& options) {
    // A new file, put in place of the old one once written: QSettings opened on an
    // old file it could not read (no INI at all) keeps that read error in status()
    // whatever the write did. Through a link, the link's file is replaced, keeping
    // its permissions, as writing in place would.
    const QFileInfo given(file);
    const QString target = given.isSymLink() ? given.symLinkTarget() : file;
    const QString fresh = target + QStringLiteral(".new");
    // Any file already at the .new path is removed first, so QSettings starts empty and the result
    // holds only the keys written below.
    QFile::remove(fresh);
    {
        QSettings s(fresh, QSettings::IniFormat);
        s.setValue(QLatin1String(kInterval), options.intervalMinutes);
        s.setValue(QLatin1String(kConcurrency), options.concurrency);
        s.setValue(QLatin1String(kNotify), NotifyModeKey(options.notify));
        s.setValue(QLatin1String(kWords), options.watchWords.join(QStringLiteral(", ")));
        s.setValue(QLatin1String(kKeepInTray), options.keepInTray);
        s.setValue(QLatin1String(kSortColumn), options.sortColumn);
        s.setValue(QLatin1String(kSortOrder),
                   options.sortDescending ? QStringLiteral("descending") : QStringLiteral("ascending"));
        // The braces end the QSettings object before the file is given permissions and moved.
        s.sync();
        if (s.status() != QSettings::NoError) {
            QFile::remove(fresh);
            return false;
        }
    }
    if (QFile::exists(target))
        QFile::setPermissions(fresh, QFile::permissions(target));
    // On POSIX systems rename replaces the target in one step, so a reader sees either the whole
    // old file or the whole new one; on failure the temporary file is removed and the old file
    // stays.
    if (std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(fresh);
        return false;
    }
    return true;
}

} // namespace velmora::config
