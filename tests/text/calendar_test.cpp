#include <gtest/gtest.h>

#include <cstdint>

#include "lib/text/calendar.h"

namespace kvx {
namespace {

bool isGregorianLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int64_t daysInMonth(int64_t year, int64_t month) {
    static constexpr int64_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isGregorianLeapYear(year) ? 29 : kDays[month - 1];
}

// Every day from JD 0 (24 November 4714 BC, proleptic Gregorian) to the
// year 4000: the date of each day number is the day after the previous
// one's, and the day number of that date is the number itself.
TEST(Calendar, EveryDayFollowsTheLast) {
    int64_t year = 0, month = 0, day = 0;
    calendarDate(0, &year, &month, &day);
    EXPECT_EQ(year, -4713);
    EXPECT_EQ(month, 11);
    EXPECT_EQ(day, 24);
    for (int64_t jdn = 1; jdn <= 3182030; ++jdn) {
        int64_t y = 0, m = 0, d = 0;
        calendarDate(jdn, &y, &m, &d);
        int64_t ny = year, nm = month, nd = day + 1;
        if (nd > daysInMonth(ny, nm)) {
            nd = 1;
            if (++nm > 12) {
                nm = 1;
                ++ny;
            }
        }
        ASSERT_TRUE(y == ny && m == nm && d == nd) << "day " << jdn << ": " << y << "-" << m << "-" << d;
        ASSERT_EQ(julianDayNumber(y, m, d), jdn) << y << "-" << m << "-" << d;
        year = y;
        month = m;
        day = d;
    }
    EXPECT_EQ(year, 4000);
}

TEST(Calendar, KnownDayNumbers) {
    struct Case { int64_t year, month, day, jdn; } cases[] = {
        {2000, 1, 1, 2451545}, {1970, 1, 1, 2440588}, {1582, 10, 15, 2299161}, {1582, 10, 4, 2299150},
        {1600, 3, 1, 2305508}, {2000, 13, 1, 2451911}, {2000, 3, 0, 2451604}, {-4712, 1, 1, 38},
    };
    for (const Case& c : cases)
        EXPECT_EQ(julianDayNumber(c.year, c.month, c.day), c.jdn) << c.year << "-" << c.month << "-" << c.day;
}

}  // namespace
}  // namespace kvx
