#pragma once

#include <QDate>
#include <QDateTime>

#include <optional>
#include <string>
#include <string_view>

namespace velmora::extract {

/// What a date on a page is read against: the day gathered (a date without a year
/// takes its year) and the time of the run in local time (relative dates count
/// back from it).
struct DateReference {
    QDate day;
    QDateTime now;
};

/// Reads the first date a text holds, as Chinese pages print them, and returns the
/// stored form 'YYYY-MM-DD', with ' HH:MM:SS' when the text gave a time or the date
/// is reckoned in minutes or hours. Text around the date is ignored
/// ("发布于 2024-05-01"). Forms:
/// - '2024-05-01', '2024/5/1', '2024.5.1', '2024年5月1日', each optionally followed by
///   '12:30' or '12:30:05';
/// - without a year ('05-01', '5月1日'): the year of the reference day, or the year
///   before when that would put the date more than a day after the reference day;
/// - relative: '刚刚', 'N分钟前', 'N小时前', '今天 12:30', '昨天', '前天', 'N天前'.
/// Nothing for a text that holds none of these, or an impossible date.
std::optional<std::string> ReadPageDate(std::string_view utf8Text, const DateReference& reference);

/// The same with a date format of the rule first (Qt's letters: 'yyyy-MM-dd HH:mm'),
/// matched against the trimmed text; the forms above when it does not match or is
/// empty.
std::optional<std::string> ReadPageDate(std::string_view utf8Text, std::string_view format,
                                        const DateReference& reference);

} // namespace velmora::extract
