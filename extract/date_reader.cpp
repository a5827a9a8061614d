/*
 * Turns the dates printed on listing pages into the stored text 'YYYY-MM-DD', with ' HH:MM:SS'
 * when a time is known. The first overload tries a full date with its year first. It then tries
 * the relative words, counted from reference.now, and last a date without a year, which takes
 * reference.day's year. The format overload tries the rule's Qt format before all of these. Every
 * result passes through stored(), which writes years 1 to 9999 by hand and leaves other dates to
 * Qt's formatting.
 */
#include "extract/date_reader.h"

#include <QRegularExpression>
#include <QString>

namespace velmora::extract {
namespace {

// Written digit by digit for the years of four digits: the format strings' general
// path was the larger part of reading a listing page's dates. Other years, and dates
// that are not valid, are left to it.
void putDigits(std::string& out, int value, int width) {
    // Writes the lowest width digits, right to left, so width must not pass 4: month 5 at width 2
    // gives "05".
    char digits[4];
    for (int k = width - 1; k >= 0; --k, value /= 10)
        digits[k] = static_cast<char>('0' + value % 10);
    out.append(digits, static_cast<std::size_t>(width));
}

// Four digits hold every year this admits, so putDigits never drops one.
bool plainYear(const QDate& date) { return date.isValid() && date.year() >= 1 && date.year() <= 9999; }

std::string stored(const QDate& date) {
    if (!plainYear(date))
        return date.toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    std::string out;
    // 19 is the length of "YYYY-MM-DD HH:MM:SS", so the date-time form fits as well.
    out.reserve(19);
    putDigits(out, date.year(), 4);
    out += '-';
    putDigits(out, date.month(), 2);
    out += '-';
    putDigits(out, date.day(), 2);
    return out;
}

std::string stored(const QDateTime& when) {
    const QDate date = when.date();
    const QTime time = when.time();
    if (!when.isValid() || !plainYear(date))
        return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
    std::string out = stored(date);
    out += ' ';
    putDigits(out, time.hour(), 2);
    out += ':';
    putDigits(out, time.minute(), 2);
    out += ':';
    putDigits(out, time.second(), 2);
    return out;
}

// A date and an optional time from captures; nothing when either is impossible.
std::optional<std::string> withTime(const QDate& date, const QString& hour, const QString& minute,
                                    const QString& second) {
    if (!date.isValid())
        return std::nullopt;
    if (hour.isEmpty())
        return stored(date);
    // The pattern captures minutes together with hours, so only the seconds can be absent; they
    // count as 0.
    const QTime time(hour.toInt(), minute.toInt(), second.isEmpty() ? 0 : second.toInt());
    if (!time.isValid())
        return std::nullopt;
    return stored(QDateTime(date, time));
}

// An optional time after the date, with an ASCII or full-width colon. It adds three captures
// (hour, minute, second): " 9:05" gives "9", "05", "".
#define VELMORA_TIME "(?:\\s*(\\d{1,2})[:：](\\d{2})(?:[:：](\\d{2}))?)?"

} // namespace

std::optional<std::string> ReadPageDate(std::string_view utf8Text, const DateReference& reference) {
    // Whitespace runs become single spaces, so line breaks between date and time match "\s*".
    const QString text = QString::fromUtf8(utf8Text.data(), static_cast<qsizetype>(utf8Text.size())).simplified();
    if (text.isEmpty())
        return std::nullopt;

    // A four-digit year not preceded by a digit, then one separator used twice (the backreference
    // \2) or 年…月, then a day not followed by a digit. "2024/5/1 9:05" gives "2024-05-01 09:05:00".
    static const QRegularExpression full(
        QStringLiteral("(?<!\\d)(\\d{4})\\s*(?:([-/.])\\s*(\\d{1,2})\\s*\\2|年\\s*(\\d{"
                       "1,2})\\s*月)\\s*(\\d{1,2})(?!\\d)\\s*日?" VELMORA_TIME));
    if (const auto m = full.match(text); m.hasMatch()) {
        // Capture 3 holds the month of the separated form and capture 4 that of the 年 form.
        const int month = (m.captured(3).isEmpty() ? m.captured(4) : m.captured(3)).toInt();
        return withTime(QDate(m.captured(1).toInt(), month, m.captured(5).toInt()), m.captured(6), m.captured(7),
                        m.captured(8));
    }

    const QDateTime& now = reference.now;
    // A full date anywhere in the text wins over any relative word.
    static const QRegularExpression justNow(QStringLiteral("刚刚"));
    if (justNow.match(text).hasMatch())
        return stored(now);
    static const QRegularExpression ago(QStringLiteral("(\\d{1,6})\\s*(分钟|小时|天)前"));
    if (const auto m = ago.match(text); m.hasMatch()) {
        // "3小时前" at 10:00 gives 07:00 that day, with seconds. "N天前" gives only a date.
        const qint64 n = m.captured(1).toLongLong();
        const QString unit = m.captured(2);
        if (unit == QStringLiteral("天"))
            return stored(now.date().addDays(-n));
        return stored(now.addSecs(-n * (unit == QStringLiteral("小时") ? 3600 : 60)));
    }
    static const QRegularExpression named(QStringLiteral("(今天|昨天|前天)" VELMORA_TIME));
    if (const auto m = named.match(text); m.hasMatch()) {
        const QString word = m.captured(1);
        // 今天 counts back 0 days, 昨天 1 and 前天 2.
        const int back = word == QStringLiteral("今天") ? 0 : word == QStringLiteral("昨天") ? 1 : 2;
        return withTime(now.date().addDays(-back), m.captured(2), m.captured(3), m.captured(4));
    }

    // The dashed form needs no digit, slash, dot or dash on either side, so it cannot match a
    // piece of a longer date.
    static const QRegularExpression yearless(QStringLiteral(
        "(?<![\\d/.-])(?:(\\d{2})-(\\d{2})|(\\d{1,2})\\s*月\\s*(\\d{1,2})\\s*日)(?![\\d/.-])" VELMORA_TIME));
    if (const auto m = yearless.match(text); m.hasMatch()) {
        const bool dashed = !m.captured(1).isEmpty();
        const int month = (dashed ? m.captured(1) : m.captured(3)).toInt();
        const int dayOfMonth = (dashed ? m.captured(2) : m.captured(4)).toInt();
        // With reference day 2025-01-02, "12-30" gives 2025-12-30, which is after 2025-01-03, so
        // 2024-12-30 is taken. A day the reference year lacks, such as 02-29, is tried in the year
        // before.
        QDate date(reference.day.year(), month, dayOfMonth);
        // A listing early in January still shows December's items.
        if (!date.isValid() || date > reference.day.addDays(1))
            date = QDate(reference.day.year() - 1, month, dayOfMonth);
        return withTime(date, m.captured(5), m.captured(6), m.captured(7));
    }
    return std::nullopt;
}

std::optional<std::string> ReadPageDate(std::string_view utf8Text, std::string_view format,
                                        const DateReference& reference) {
    // An empty format goes straight to the general forms.
    if (!format.empty()) {
        const QString text = QString::fromUtf8(utf8Text.data(), static_cast<qsizetype>(utf8Text.size())).trimmed();
        const QString f = QString::fromUtf8(format.data(), static_cast<qsizetype>(format.size()));
        const QDateTime when = QDateTime::fromString(text, f);
        if (when.isValid()) {
            // Whether a time is stored depends on the format having hour letters, not on the
            // parsed value.
            const bool hasTime = f.contains(QLatin1Char('h')) || f.contains(QLatin1Char('H'));
            return hasTime ? stored(when) : stored(when.date());
        }
        const QDate date = QDate::fromString(text, f);
        if (date.isValid())
            return stored(date);
    }
    // Also reached when neither parse of the format succeeds.
    return ReadPageDate(utf8Text, reference);
}

} // namespace velmora::extract
