/*
 * Tests how printed dates are turned into a stored normal form when news.pubdate is inserted, and
 * how formatStoredDate prints stored dates. The parameterised test sends each printed date through
 * the same four-parameter insert the gathering uses, then reads the row count, the stored date and
 * its nullness back in one query. A nullptr in stored means the insert must throw and write
 * nothing. An empty stored value means pubdate is stored as NULL.
 */
#include "store/database.h"
#include "store/dates.h"
#include "store/query.h"
#include "store/table.h"
#include "support/news_fixture.h"

#include <gtest/gtest.h>

using namespace velmora;

struct DateCase {
    const char* printed;
    // An empty stored value means the date is expected to be stored as NULL.
    const char* stored; // nullptr: refused
};

class DateConversion : public ::testing::TestWithParam<DateCase> {};

// Dates go in through the very insert the gathering uses.
TEST_P(DateConversion, InsertStoresTheNormalForm) {
    const DateCase& c = GetParam();
    test::TempDir dir;
    test::makeNewsFile(dir.file("nd.cfg"));
    store::Database db(dir.file("nd.cfg"), "nd");
    db.open();
    store::Query q(&db);
    q.add("insert into news(title,link,pubdate,source) values(:p1,:p2,:p3,:p4)");
    q.setParam("p1", "t");
    q.setParam("p2", "http://x/1");
    q.setParam("p3", c.printed);
    q.setParam("p4", "admin5");
    store::Query count(&db);
    // With at most one row, max returns that row's pubdate and whether it is null.
    count.add("select count(*) as n, max(pubdate) as d, max(pubdate is null) as nulldate from news");
    // A refused date must throw with "is not a valid date", and the row count of 0 shows that
    // nothing was written.
    if (!c.stored) {
        try {
            q.execute();
            FAIL() << "accepted " << c.printed;
        } catch (const store::StoreError& e) {
            EXPECT_NE(std::string(e.what()).find("is not a valid date"), std::string::npos) << e.what();
        }
        count.open();
        EXPECT_EQ(count.fieldAsInteger("n"), 0);
        return;
    }
    q.execute();
    count.open();
    ASSERT_EQ(count.fieldAsInteger("n"), 1);
    // Empty or all-space input stores NULL rather than text.
    if (*c.stored == '\0')
        EXPECT_EQ(count.fieldAsInteger("nulldate"), 1);
    else
        EXPECT_EQ(count.fieldAsText("d"), c.stored);
}

// Month and day are padded to two digits. '/' and 年月日 are accepted as separators, surrounding
// spaces are trimmed, and a time gains :00 seconds. Leap day is accepted in 2008 but refused in
// 2009. Mixed separators, trailing text, hour 25, a missing day, words and two-digit years are all
// refused.
INSTANTIATE_TEST_SUITE_P(Table, DateConversion,
                         ::testing::Values(DateCase{"2009-5-2", "2009-05-02"}, DateCase{"2009-05-02", "2009-05-02"},
                                           DateCase{"2009/5/2", "2009-05-02"}, DateCase{"2009年5月2日", "2009-05-02"},
                                           DateCase{" 2009-05-12 ", "2009-05-12"},
                                           DateCase{"2009-5-2 8:05", "2009-05-02 08:05:00"},
                                           DateCase{"2009-05-02 23:59:59", "2009-05-02 23:59:59"},
                                           DateCase{"2009年5月2日 10:30", "2009-05-02 10:30:00"},
                                           DateCase{"2008-2-29", "2008-02-29"}, DateCase{"", ""}, DateCase{"   ", ""},
                                           DateCase{"2009-13-01", nullptr}, DateCase{"2009-2-29", nullptr},
                                           DateCase{"2009-5", nullptr}, DateCase{"2009-5-2x", nullptr},
                                           DateCase{"2009-5/2", nullptr}, DateCase{"2009-5-2 25:00", nullptr},
                                           DateCase{"yesterday", nullptr}, DateCase{"09-5-2", nullptr}));

struct FormatCase {
    const char* stored;
    const char* format;
    const char* expected; // nullptr: no value
};

// In the format, m and d print without padding (5) and mm pads (05). hh, nn and ss print the time
// part. Other characters, including 年, are copied unchanged.
TEST(ToString, FormatsStoredDates) {
    const FormatCase cases[] = {
        {"2009-05-02", "yyyy-m-d", "2009-5-2"},
        {"2009-05-02", "yyyy-mm-dd", "2009-05-02"},
        {"2009-12-31", "yyyy-m-d", "2009-12-31"},
        {"2009-05-02 08:05:09", "yyyy-m-d", "2009-5-2"},
        {"2009-05-02 08:05:09", "hh:nn:ss", "08:05:09"},
        {"2009-05-02", "d/m/yyyy 年", "2/5/2009 年"},
        {"garbage", "yyyy-m-d", nullptr},
        {"", "yyyy-m-d", nullptr},
    };
    for (const auto& c : cases) {
        // The result is empty when the stored text is not a date, as with "garbage" or the empty
        // string.
        const auto out = store::formatStoredDate(c.stored, c.format);
        if (c.expected)
            EXPECT_EQ(out.value_or("<none>"), c.expected) << c.stored << " " << c.format;
        else
            EXPECT_FALSE(out.has_value()) << c.stored;
    }
}
