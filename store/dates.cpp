/*
 * Parses date texts written in three shapes into a DateTime, checks its calendar and clock fields,
 * then either renders the stored form or formats a stored value through a letter pattern. Both
 * public functions share the same parse. Because of that, formatStoredDate accepts only values
 * that normaliseDate would also accept, and normaliseDate's own output parses again, since it uses
 * '-' separators and one space before the time.
 */
#include "store/dates.h"

#include "store/trim.h"

#include <array>
#include <cstdio>

namespace velmora::store {
namespace {

struct DateTime {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
    bool hasTime = false;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Every byte up to 32, control characters included, counts as blank.
bool isBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

// Reads 1 to maxDigits digits; fails on none.
bool readNumber(std::string_view s, size_t& pos, int maxDigits, int& out) {
    int n = 0;
    int value = 0;
    while (pos < s.size() && isDigit(s[pos]) && n < maxDigits) {
        value = value * 10 + (s[pos] - '0');
        ++pos;
        ++n;
    }
    // A digit after the limit also fails, so '20091' is not read as year 2009 followed by a stray
    // '1'. On failure out is left unchanged.
    if (n == 0 || (pos < s.size() && isDigit(s[pos])))
        return false;
    out = value;
    return true;
}

bool readLiteral(std::string_view s, size_t& pos, std::string_view lit) {
    if (s.substr(pos, lit.size()) != lit)
        return false;
    pos += lit.size();
    return true;
}

int daysInMonth(int year, int month) {
    static constexpr std::array<int, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: 2000 is a leap year, 1900 is not, so 1900-02-29 is refused.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

bool valid(const DateTime& d) {
    // No lower bound is checked for the clock fields because readNumber yields only non-negative
    // values.
    return d.year >= 1 && d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= daysInMonth(d.year, d.month) &&
           d.hour <= 23 && d.minute <= 59 && d.second <= 59;
}

bool readTime(std::string_view s, size_t& pos, DateTime& d) {
    if (!readNumber(s, pos, 2, d.hour) || !readLiteral(s, pos, ":") || !readNumber(s, pos, 2, d.minute))
        return false;
    // Seconds are optional: 'H:MM' leaves second at 0 but still marks a time.
    if (pos < s.size() && s[pos] == ':') {
        ++pos;
        if (!readNumber(s, pos, 2, d.second))
            return false;
    }
    d.hasTime = true;
    return true;
}

std::optional<DateTime> parse(std::string_view s) {
    DateTime d;
    size_t pos = 0;
    // pos must be exactly 4, so the year has four digits: '209-5-2' stops at pos 3 and is refused.
    if (!readNumber(s, pos, 4, d.year) || pos != 4)
        return std::nullopt;
    if (readLiteral(s, pos, "年")) {
        if (!readNumber(s, pos, 2, d.month) || !readLiteral(s, pos, "月") || !readNumber(s, pos, 2, d.day) ||
            !readLiteral(s, pos, "日"))
            return std::nullopt;
    } else {
        if (pos >= s.size() || (s[pos] != '-' && s[pos] != '/'))
            return std::nullopt;
        // The separator after the month must repeat the one after the year, so '2009-05/02' fails.
        const char sep = s[pos++];
        if (!readNumber(s, pos, 2, d.month) || pos >= s.size() || s[pos] != sep)
            return std::nullopt;
        ++pos;
        if (!readNumber(s, pos, 2, d.day))
            return std::nullopt;
    }
    if (pos < s.size()) {
        size_t blanks = pos;
        while (pos < s.size() && isBlank(s[pos]))
            ++pos;
        // A time needs at least one blank before it: in '2009-05-02T12:00' pos still equals
        // blanks, so it fails. Trailing blanks alone pass because pos then reaches the end.
        if (pos < s.size() && (pos == blanks || !readTime(s, pos, d)))
            return std::nullopt;
        if (pos != s.size())
            return std::nullopt;
    }
    if (!valid(d))
        return std::nullopt;
    return d;
}

void appendPadded(std::string& out, int value, int width) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", width, value);
    out += buf;
}

} // namespace

std::optional<std::string> normaliseDate(std::string_view text) {
    text = Trimmed(text);
    // A blank text gives an empty string rather than no value, so callers can tell 'no date' from
    // 'bad date'.
    if (text.empty())
        return std::string();
    const auto d = parse(text);
    if (!d)
        return std::nullopt;
    char buf[32];
    if (d->hasTime)
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", d->year, d->month, d->day, d->hour, d->minute,
                      d->second);
    else
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d->year, d->month, d->day);
    return std::string(buf);
}

std::optional<std::string> formatStoredDate(std::string_view stored, std::string_view format) {
    const auto d = parse(stored);
    if (!d)
        return std::nullopt;
    std::string out;
    out.reserve(format.size() + 4);
    size_t i = 0;
    auto run = [&](char c) {
        size_t n = 0;
        // | 0x20 folds ASCII capitals to lower case, so 'YYYY' and 'yyyy' read alike. A run counts
        // only repeats of the same letter.
        while (i + n < format.size() && (format[i + n] | 0x20) == c)
            ++n;
        return n;
    };
    while (i < format.size()) {
        const char c = static_cast<char>(format[i] | 0x20);
        // A run longer than two, such as 'mmm', is consumed whole and still prints two digits.
        size_t n = (c == 'y' || c == 'm' || c == 'd' || c == 'h' || c == 'n' || c == 's') ? run(c) : 0;
        if (n == 0) {
            out += format[i++];
            continue;
        }
        int value = 0;
        // One letter prints without padding ('m' for May gives '5'), two or more pad to two. For
        // the year, 'yyy' counts as 'yy': 2009 gives '09'.
        int width = n >= 2 ? 2 : 1;
        switch (c) {
        case 'y':
            value = n >= 4 ? d->year : d->year % 100;
            width = n >= 4 ? 4 : 2;
            break;
        case 'm': value = d->month; break;
        case 'd': value = d->day; break;
        case 'h': value = d->hour; break;
        case 'n': value = d->minute; break;
        // Only 's' reaches here, since c is one of the six letters.
        default: value = d->second; break;
        }
        appendPadded(out, value, width);
        i += n;
    }
    return out;
}

} // namespace velmora::store
