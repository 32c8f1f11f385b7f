#pragma once
// The camera's clock and automation dates. The camera counts seconds since 1 January 1970
// 00:00:00 of its own wall clock; a date shows those calendar fields as they are, with no
// time-zone or daylight-saving shift in either direction, so a date written is read back
// unchanged wherever and whenever the program runs. Writing goes through the DOS date and
// time form (two-second steps, 1980 to 2107), as the camera's firmware expects.

#include <cstdint>

class YarvTime {
public:
    // Camera seconds to a date. A negative value (read as signed 32 bits) is the date 0.0.
    // False when the calendar fields are out of range (never for a 32-bit value).
    static bool YarvTimeToVariantDate(std::int32_t seconds, double& date);

    // A date to the DOS date and time: two-second resolution (the date is first rounded to
    // the nearest second), 1 January 1980 to 31 December 2107. False outside.
    static bool VariantTimeToDosDateTime(double date, std::uint16_t& dosDate, std::uint16_t& dosTime);

    // DOS date and time to camera seconds, the exact inverse of the read direction.
    static std::int64_t YarvDosDateTimeToTime(std::uint16_t dosDate, std::uint16_t dosTime);

    // A date to camera seconds through the DOS form. False when the date has no DOS form or
    // lies beyond what the camera's signed 32-bit clock can hold (after 03:14:06 UTC on
    // 19 January 2038), so that no write stores a time that would read back as 0.0.
    static bool DateToCameraTime(double date, std::int32_t& seconds);
};
