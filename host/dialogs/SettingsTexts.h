#pragma once
// The configuration texts the settings windows read and check, without any window: the
// timelapse boxes and stored times, the video device list, the enabled snap-ins, the file
// name mask and configuration names. Nothing here throws on bad text: each check answers
// with the host's error number (0 when the text is taken).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zel::settingstexts {

// The date, time and period boxes of the timelapse dialog.
enum class BoxKind { Month, Day, Year, Hour, Minute, Second, PeriodHour, PeriodMinute };

struct BoxCheck {
  std::int32_t error = 0;  // 0, or the number to raise with the box's text
  std::string text;        // the box rewritten in its format ("00", "0000") when taken
};
// Numeric first, then the range (the day 1 to 31 whatever the month; the year only numeric,
// but a year beyond 9999 or below 0 is refused with 1018, as no date could hold it); a
// fraction passes the range and is rounded by the format.
BoxCheck CheckBox(BoxKind kind, std::string_view text);
// The interval: numeric and above 0 as a 32-bit integer, else 1004.
std::int32_t CheckInterval(std::string_view text);

struct ShortTime {
  std::int32_t error = 0;  // 0 or 1021
  std::string hours, minutes;  // "07", "05"
};
// "h:m" with hours 0 to 23 and minutes 0 to 59 ("7:5" gives "07" and "05").
ShortTime ParseShortTime(std::string_view text);

struct DateResult {
  std::int32_t error = 0;  // 0; 13 a part that is no number; 6 a part or date out of range; 1018 a bad year
  double days = 0;         // automation date
};
// The date of the six boxes month, day, year, hour, minute, second: out-of-range parts carry
// over as date arithmetic does (day 31 of April is 1 May, month 13 January of the next
// year); years 0 to 99 are read by the two-digit rule (00-29 2000-2029, 30-99 1930-1999).
DateResult DateFromBoxes(const std::array<std::string, 6>& boxes);
// A stored date "mm/dd/yyyy hh:mm:ss" (also the other forms the automation layer reads).
DateResult StoredDate(std::string_view text);

// The video window's device list: each description followed by "|"; the pieces before the
// last "|" (the empty text after it is not a device).
std::vector<std::string> SplitDeviceList(std::string_view list);
// Whether a snap-in name is in the stored list ",A,B" (exact, case-sensitive names).
bool SnapInEnabled(std::string_view enabledList, std::string_view name);
// The stored list of the checked names: "," before each, "" for none.
std::string SnapInText(const std::vector<std::string>& checkedNames);

// Whether a file name mask holds a digit place ("0" or "#") outside its quoted text.
bool MaskHasDigitPlace(std::string_view mask);
// Whether a configuration name is one registry key name, as the command line's /C takes it:
// not empty, at most 255 characters, no "\" and no control character.
bool IsConfigurationName(std::string_view name);

}  // namespace zel::settingstexts
