#pragma once
// Automation dates: days since 30 December 1899 as a double, the time of day as the
// fraction. Negative values count back from that day with the time still added forwards
// (-1.25 is 29 December 1899, 06:00). Valid from 1 January 100 to 31 December 9999.
//
// Text forms are locale-independent: "mm/dd/yyyy hh:mm:ss" (date and time), "mm/dd/yyyy"
// (a date at midnight), "hh:mm:ss" (a time on day 0) and, for stored times, "hh:mm".

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zel {

class AutomationDate {
 public:
  struct Parts {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0;
    friend bool operator==(const Parts&, const Parts&) = default;
  };

  static constexpr double kMin = -657434.0;            // 01/01/0100
  static constexpr double kMax = 2958465.99998842593;  // 12/31/9999 23:59:59

  // Overflow (6) for a date outside the valid range or fields out of their ranges
  // (month 1-12, day within its month, hour 0-23, minute and second 0-59).
  static double fromParts(const Parts& p);
  static double fromParts(int year, int month, int day, int hour = 0, int minute = 0,
                          int second = 0);
  // The calendar date and time, rounded to the nearest second. Overflow for NaN and
  // values outside the valid range.
  static Parts toParts(double date);

  // The runtime's text of a date value: time only when the date part is day 0, date only
  // at midnight, both otherwise.
  static std::string format(double date);
  static std::string formatDateTime(double date);  // "mm/dd/yyyy hh:mm:ss"
  static std::string formatDate(double date);      // "mm/dd/yyyy"
  static std::string formatTime(double date, bool withSeconds = true);  // "hh:mm[:ss]"

  // Reads "m/d/yyyy", "m/d/yyyy h:mm", "m/d/yyyy h:mm:ss", "yyyy-mm-dd" with the same
  // optional times, "h:mm" and "h:mm:ss" (a time alone is on day 0); a time may end with
  // " AM" or " PM". Two-digit years 00-29 are 2000-2029, 30-99 are 1930-1999. nullopt for
  // anything else or for fields out of range.
  static std::optional<double> parse(std::string_view text);

  // Conversions from and to points in time: the calendar is that of the local time zone
  // when local is true, UTC otherwise.
  static double fromTimePoint(std::chrono::system_clock::time_point t, bool local = true);
  static std::chrono::system_clock::time_point toTimePoint(double date, bool local = true);
};

}  // namespace zel
