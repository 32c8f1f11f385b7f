/*
 * Converts between the camera's seconds since 1970, Automation dates and packed DOS date and time.
 * Camera seconds go straight to an Automation date, while the way back passes through the DOS form
 * and inherits its range and two-second steps. No time zone is applied in either direction.
 */
#include "YarvTime.h"

#include <cmath>
#include <limits>

namespace {

constexpr int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

bool IsLeap(std::int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

int DaysIn(std::int64_t y, int m)
{
    static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// Days since 1 January 1970 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t y, int m, int d)
{
    // Years are counted from March, which puts the leap day last; January and February belong to
    // the year before.
    y -= m <= 2 ? 1 : 0;
    // Rounds down for negative years too, so yoe stays within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, int& m, int& d)
{
    // The inverse of DaysFromCivil: day 0 gives 1 January 1970.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

// Automation dates count days from 30 December 1899; 1 January 1970 is day 25569.
constexpr std::int64_t kUnixEpochDay = 25569;

}  // namespace

bool YarvTime::YarvTimeToVariantDate(std::int32_t seconds, double& date)
{
    // A negative time counts as success and gives date 0, 30 December 1899.
    if (seconds < 0) {
        date = 0.0;
        return true;
    }
    const std::int64_t days = seconds / 86400;
    const std::int64_t rest = seconds % 86400;
    std::int64_t year = 0;
    int month = 0;
    int day = 0;
    CivilFromDays(days, year, month, day);
    const int hour = static_cast<int>(rest / 3600);
    const int minute = static_cast<int>(rest / 60 % 60);
    const int second = static_cast<int>(rest % 60);
    if (year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysIn(year, month) || hour > 23 ||
        minute > 59 || second > 59)
        return false;
    // This sum includes the current year's leap day, which is taken off again in January and
    // February. For 1 January 1970 it gives 719528, and less 693959 that is 25569.
    std::int64_t n = 365 * year + year / 4 - year / 100 + year / 400 + kDaysBefore[month - 1] + day;
    if (month <= 2 && IsLeap(year))
        n -= 1;
    n -= 693959;
    // The factor is 1/86400, turning seconds into a fraction of a day.
    date = static_cast<double>(n) + (3600.0 * hour + 60.0 * minute + second) * 0.000011574074074074073;
    return true;
}

bool YarvTime::VariantTimeToDosDateTime(double date, std::uint16_t& dosDate, std::uint16_t& dosTime)
{
    if (!std::isfinite(date) || date < 0)
        return false;  // every date before 1980 is refused; negative dates count backwards
    // Rounds to the nearest second, so a fraction stored slightly low does not lose one.
    const double totalSeconds = std::floor(date * 86400.0 + 0.5);
    // Keeps the conversion to an integer within range.
    if (totalSeconds > 1e12)
        return false;
    const auto whole = static_cast<std::int64_t>(totalSeconds);
    const std::int64_t days = whole / 86400 - kUnixEpochDay;
    const std::int64_t rest = whole % 86400;
    std::int64_t year = 0;
    int month = 0;
    int day = 0;
    CivilFromDays(days, year, month, day);
    // The DOS year has 7 bits counted from 1980, hence 2107 as the last.
    if (year < 1980 || year > 2107)
        return false;
    const int hour = static_cast<int>(rest / 3600);
    const int minute = static_cast<int>(rest / 60 % 60);
    const int second = static_cast<int>(rest % 60);
    dosDate = static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
    // Seconds are stored halved in 5 bits, so 31 comes back as 30.
    dosTime = static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
    return true;
}

std::int64_t YarvTime::YarvDosDateTimeToTime(std::uint16_t dosDate, std::uint16_t dosTime)
{
    const int second = 2 * (dosTime & 0x1F);
    const int minute = (dosTime >> 5) & 0x3F;
    const int hour = dosTime >> 11;
    const int day = dosDate & 0x1F;
    const int month = (dosDate >> 5) & 0x0F;
    const std::int64_t year = 1980 + (dosDate >> 9);
    return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

bool YarvTime::DateToCameraTime(double date, std::int32_t& seconds)
{
    std::uint16_t dosDate = 0;
    std::uint16_t dosTime = 0;
    if (!VariantTimeToDosDateTime(date, dosDate, dosTime))
        return false;
    const std::int64_t value = YarvDosDateTimeToTime(dosDate, dosTime);
    // DOS dates reach 2107, but 32-bit seconds end on 19 January 2038; later dates fail and leave
    // seconds untouched.
    if (value < 0 || value > std::numeric_limits<std::int32_t>::max())
        return false;
    seconds = static_cast<std::int32_t>(value);
    return true;
}
