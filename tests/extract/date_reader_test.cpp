#include "extract/date_reader.h"

#include <gtest/gtest.h>

namespace velmora::extract {
namespace {

DateReference at(const char* when) {
    const QDateTime now = QDateTime::fromString(QString::fromLatin1(when), QStringLiteral("yyyy-MM-dd HH:mm"));
    return {now.date(), now};
}

struct DateCase {
    const char* text;
    const char* now;      // the run's day and time
    const char* expected; // nullptr: not a date
};

class DateForms : public ::testing::TestWithParam<DateCase> {};

TEST_P(DateForms, ReadsTheStoredForm) {
    const DateCase& c = GetParam();
    const auto read = ReadPageDate(c.text, at(c.now));
    if (!c.expected)
        EXPECT_FALSE(read.has_value()) << *read;
    else
        EXPECT_EQ(read.value_or("(unread)"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Dates, DateForms,
    ::testing::Values(
        // With a year, in every separator, with and without a time.
        DateCase{"2024-05-01", "2024-05-10 14:00", "2024-05-01"},
        DateCase{"2024/5/1", "2024-05-10 14:00", "2024-05-01"}, DateCase{"2024.5.1", "2024-05-10 14:00", "2024-05-01"},
        DateCase{"2024年5月1日", "2024-05-10 14:00", "2024-05-01"},
        DateCase{"2024-05-01 12:30", "2024-05-10 14:00", "2024-05-01 12:30:00"},
        DateCase{"2024/5/1 12:30:05", "2024-05-10 14:00", "2024-05-01 12:30:05"},
        DateCase{"2024年5月1日 9:05", "2024-05-10 14:00", "2024-05-01 09:05:00"},
        DateCase{"发布于 2024-05-01", "2024-05-10 14:00", "2024-05-01"},
        DateCase{"[2024-05-01]", "2024-05-10 14:00", "2024-05-01"},
        // Separators must agree; impossible dates and times are no dates.
        DateCase{"2024-05/01", "2024-05-10 14:00", nullptr}, DateCase{"2024-02-30", "2024-05-10 14:00", nullptr},
        DateCase{"2024-05-01 25:30", "2024-05-10 14:00", nullptr},
        // Without a year: the run's year unless that is more than a day ahead.
        DateCase{"05-01", "2024-05-10 14:00", "2024-05-01"}, DateCase{"5月1日", "2024-05-10 14:00", "2024-05-01"},
        DateCase{"5月1日 12:30", "2024-05-10 14:00", "2024-05-01 12:30:00"},
        DateCase{"05-11", "2024-05-10 14:00", "2024-05-11"}, DateCase{"05-12", "2024-05-10 14:00", "2023-05-12"},
        DateCase{"12-31", "2025-01-01 08:00", "2024-12-31"},
        DateCase{"12月31日 23:59", "2025-01-01 00:05", "2024-12-31 23:59:00"},
        DateCase{"01-01", "2024-12-31 23:55", "2024-01-01"}, DateCase{"02-29", "2025-03-01 10:00", "2024-02-29"},
        DateCase{"发布于 5-1", "2024-05-10 14:00", nullptr},
        // Relative to the time of the run.
        DateCase{"刚刚", "2024-05-10 14:00", "2024-05-10 14:00:00"},
        DateCase{"3分钟前", "2024-05-10 14:00", "2024-05-10 13:57:00"},
        DateCase{"3小时前", "2024-05-10 14:00", "2024-05-10 11:00:00"},
        DateCase{"10分钟前", "2024-05-10 00:05", "2024-05-09 23:55:00"},
        DateCase{"1小时前", "2025-01-01 00:05", "2024-12-31 23:05:00"},
        DateCase{"10分钟前", "2024-05-10 23:55", "2024-05-10 23:45:00"},
        DateCase{"今天 12:30", "2024-05-10 00:05", "2024-05-10 12:30:00"},
        DateCase{"今天", "2024-05-10 23:55", "2024-05-10"},
        DateCase{"昨天 23:10", "2024-05-10 00:05", "2024-05-09 23:10:00"},
        DateCase{"昨天", "2025-01-01 00:05", "2024-12-31"}, DateCase{"前天", "2024-03-01 23:55", "2024-02-28"},
        DateCase{"2天前", "2024-05-10 14:00", "2024-05-08"},
        // Years of fewer or more than four digits are written as Qt writes them.
        DateCase{"0999-05-01 08:05", "2024-05-10 14:00", "0999-05-01 08:05:00"},
        DateCase{"999999天前", "2024-05-10 14:00", "-0715-06-14"},
        // Not dates.
        DateCase{"", "2024-05-10 14:00", nullptr}, DateCase{"   ", "2024-05-10 14:00", nullptr},
        DateCase{"阅读 123", "2024-05-10 14:00", nullptr}));

TEST(DateFormat, RuleFormatFirstThenTheChineseForms) {
    const DateReference ref = at("2024-05-10 14:00");
    EXPECT_EQ(ReadPageDate("01.05.2024 08:15", "dd.MM.yyyy HH:mm", ref).value_or(""), "2024-05-01 08:15:00");
    EXPECT_EQ(ReadPageDate("01.05.2024", "dd.MM.yyyy", ref).value_or(""), "2024-05-01");
    // A text the format does not fit is still read by the built-in forms.
    EXPECT_EQ(ReadPageDate("3小时前", "dd.MM.yyyy", ref).value_or(""), "2024-05-10 11:00:00");
    EXPECT_FALSE(ReadPageDate("soon", "dd.MM.yyyy", ref).has_value());
}

// The day a page is gathered for need not be today: a year-less date takes the
// gathered day's year, relative ones count back from now.
TEST(DateReference, YearFromTheDayRelativeFromNow) {
    const DateReference ref{QDate(2023, 12, 30), QDateTime(QDate(2024, 1, 2), QTime(9, 0))};
    EXPECT_EQ(ReadPageDate("12-30", ref).value_or(""), "2023-12-30");
    EXPECT_EQ(ReadPageDate("昨天", ref).value_or(""), "2024-01-01");
}

} // namespace
} // namespace velmora::extract
