// Camera time and automation dates: the read and write directions, their limits, and that
// neither depends on the time zone.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "YarvText.h"
#include "YarvTime.h"

namespace {

// The automation date of a calendar date and time (days since 30 December 1899).
double DateOf(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0)
{
    static const int before[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
    // The leap terms already count the leap day of year y itself, so a January or February date in
    // a leap year takes one off again. For 29 February 2000: 730485 + 31 + 29 - 1 - 693959 =
    // 36585.
    long n = 365L * y + y / 4 - y / 100 + y / 400 + before[m - 1] + d - ((m <= 2 && leap) ? 1 : 0) - 693959;
    return static_cast<double>(n) + (3600.0 * hh + 60.0 * mm + ss) * 0.000011574074074074073;
}

// Sets TZ for one scope and restores it at the end, so that a zone does not reach later tests. TZ
// belongs to the whole process, and tzset makes the C library take up the change.
class ZoneGuard {
public:
    explicit ZoneGuard(const char* zone)
    {
        if (const char* tz = std::getenv("TZ"))
            m_old = tz;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneGuard()
    {
        if (m_old.empty())
            ::unsetenv("TZ");
        else
            ::setenv("TZ", m_old.c_str(), 1);
        ::tzset();
    }

private:
    std::string m_old;
};

TEST(YarvTime, CameraSecondsReadAsCalendarFieldsWithoutShift)
{
    struct Case {
        std::int32_t seconds;
        double date;
    };
    const Case cases[] = {
        {0, 25569.0},
        {-1, 0.0},  // the top bit set: 0.0, and still a success
        {std::numeric_limits<std::int32_t>::min(), 0.0},
        {86399, DateOf(1970, 1, 1, 23, 59, 59)},
        {951825600, DateOf(2000, 2, 29, 12, 0, 0)},
        {1234567890, DateOf(2009, 2, 13, 23, 31, 30)},
        {std::numeric_limits<std::int32_t>::max(), DateOf(2038, 1, 19, 3, 14, 7)},
    };
    // Lord Howe moves its clocks by only half an hour, so a shift of less than a whole hour would
    // show too.
    for (const char* zone : {"UTC", "America/New_York", "Australia/Lord_Howe"}) {
        ZoneGuard guard(zone);
        for (const Case& c : cases) {
            // No case expects -1, so a call that succeeds without writing the date fails the
            // comparison.
            double date = -1;
            ASSERT_TRUE(YarvTime::YarvTimeToVariantDate(c.seconds, date)) << c.seconds;
            EXPECT_DOUBLE_EQ(date, c.date) << c.seconds << " in " << zone;
        }
    }
}

TEST(YarvTime, WritingKeepsTwoSecondStepsAndReadsBackExactly)
{
    for (const char* zone : {"UTC", "Europe/Berlin", "Pacific/Chatham"}) {
        ZoneGuard guard(zone);
        // Summer and winter, a leap day, and the first and last moments that fit.
        const int days[][3] = {{2004, 7, 1}, {2004, 1, 15}, {2000, 2, 29}, {1980, 1, 1}, {2038, 1, 19}};
        for (const auto& d : days) {
            std::int32_t seconds = 0;
            // The odd second is dropped: 03:00:01 goes in, 03:00:00 comes back. On 19 January 2038
            // that is still before the last moment, 03:14:07.
            ASSERT_TRUE(YarvTime::DateToCameraTime(DateOf(d[0], d[1], d[2], 3, 0, 1), seconds));
            double back = 0;
            ASSERT_TRUE(YarvTime::YarvTimeToVariantDate(seconds, back));
            EXPECT_EQ(back, DateOf(d[0], d[1], d[2], 3, 0, 0)) << d[0] << "-" << d[1] << "-" << d[2] << " " << zone;
        }
    }
    std::int32_t seconds = 0;
    ASSERT_TRUE(YarvTime::DateToCameraTime(DateOf(1980, 1, 1), seconds));
    EXPECT_EQ(seconds, 315532800);
    // Half a second later rounds to the next second, which the two-second step drops.
    ASSERT_TRUE(YarvTime::DateToCameraTime(DateOf(2001, 1, 1, 12, 0, 0) + 0.6 / 86400, seconds));
    EXPECT_EQ(seconds, 978350400);
    // 12:00:01.6 rounds up to 12:00:02, an even second that stays; cutting off the fraction
    // instead would give 978350400.
    ASSERT_TRUE(YarvTime::DateToCameraTime(DateOf(2001, 1, 1, 12, 0, 1) + 0.6 / 86400, seconds));
    EXPECT_EQ(seconds, 978350402);
}

TEST(YarvTime, DatesWithoutACameraFormAreRefused)
{
    const double refused[] = {
        DateOf(1979, 12, 31, 23, 59, 59),  // before 1980
        0.0,
        -1.5,
        DateOf(2038, 1, 19, 3, 14, 8),     // beyond the camera's signed clock
        DateOf(2107, 12, 31),
        DateOf(2108, 1, 1),
        std::nan(""),
        1e300,
    };
    for (double date : refused) {
        std::int32_t seconds = 12345;
        EXPECT_FALSE(YarvTime::DateToCameraTime(date, seconds)) << date;
        // A refusal leaves the caller's value untouched.
        EXPECT_EQ(seconds, 12345);
    }
    std::uint16_t dosDate = 0;
    std::uint16_t dosTime = 0;
    // The packed date has seven bits for the years since 1980, so 2107 (127) is its last year. The
    // signed 32-bit camera clock ends earlier, so DateToCameraTime refuses this day.
    EXPECT_TRUE(YarvTime::VariantTimeToDosDateTime(DateOf(2107, 12, 31, 23, 59, 59), dosDate, dosTime));
    EXPECT_EQ(dosDate, (127 << 9) | (12 << 5) | 31);
    EXPECT_EQ(dosTime, (23 << 11) | (59 << 5) | 29);
    // Second 59 was stored as 29 pairs, so this reads back as 23:59:58; the count no longer fits
    // 32 bits.
    EXPECT_EQ(YarvTime::YarvDosDateTimeToTime(dosDate, dosTime), 4354819198LL);
}

TEST(YarvText, CameraBytesBecomeValidText)
{
    EXPECT_EQ(YarvText::YarvAnsiToBstr("KORVATH-0", -1), "KORVATH-0");
    EXPECT_EQ(YarvText::YarvAnsiToBstr("Caf\xC3\xA9", -1), "Caf\xC3\xA9");
    EXPECT_EQ(YarvText::YarvAnsiToBstr("Caf\xE9", -1), "Caf\xC3\xA9") << "a Latin-1 byte";
    // C3 opens a two-byte character whose second byte is missing, so it is taken as Latin-1 and
    // becomes C3 83.
    EXPECT_EQ(YarvText::YarvAnsiToBstr("ab\xC3", 3), "ab\xC3\x83") << "a character cut short";
    EXPECT_EQ(YarvText::YarvAnsiToBstr("abc\0def", 7), std::string("abc\0def", 7));
    // Byte four is only the first half of C3 A9, so the whole character goes; a limit of 5 keeps
    // it.
    EXPECT_EQ(YarvText::CutAtBytes("abc\xC3\xA9xyz", 4), "abc");
    EXPECT_EQ(YarvText::CutAtBytes("abc\xC3\xA9xyz", 5), "abc\xC3\xA9");
    EXPECT_EQ(YarvText::CutAtBytes("short", 31), "short");
}

}  // namespace
