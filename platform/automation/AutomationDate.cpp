/*
 * Converts automation dates to and from calendar fields, text and time points. Parts is the common
 * middle form: formatting and toTimePoint start with toParts, while parse fills a Parts through
 * Scanner and ends in fromParts. The two civil-day helpers count from 1970, and kEpochOffset
 * shifts their result to the automation day number. For negative days the time fraction is
 * subtracted, so both directions must treat the sign alike. fromTimePoint builds its double
 * directly and keeps milliseconds, which toParts rounds to whole seconds.
 */
#include "automation/AutomationDate.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

#include "automation/ErrorRecord.h"

namespace zel {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count as the last months of the year before, which puts the leap day at
  // the end of the shifted year.
  y -= m <= 2;
  // Division truncates towards zero, so negative years are biased first to get the floor. That
  // keeps yoe within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Days before a month counted from March: April is month 1 and gives (153 + 2) / 5 = 31, May
  // gives (306 + 2) / 5 = 61.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 days lie between 1 March of year 0 and 1
  // January 1970.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days so that dividing by 365 gives the year. On the era's last day, 146096,
  // this is (146096 - 100 + 4 - 1) / 365 = 399; without the last term it would be 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Inverts the month formula above: day 30 gives 152 / 153 = 0, March 31, and day 31 gives 157 /
  // 153 = 1, April 1.
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(y + (month <= 2));
}

constexpr std::int64_t kEpochOffset = 25569;  // 1970-01-01 as an automation date

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, as it indexes the table. validParts checks it first, and && stops
// before this call when it is out of range.
int daysInMonth(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

bool validParts(const AutomationDate::Parts& p) {
  return p.year >= 100 && p.year <= 9999 && p.month >= 1 && p.month <= 12 && p.day >= 1 &&
         p.day <= daysInMonth(p.year, p.month) && p.hour >= 0 && p.hour <= 23 &&
         p.minute >= 0 && p.minute <= 59 && p.second >= 0 && p.second <= 59;
}

// Small scanner over the date text.
struct Scanner {
  std::string_view s;
  std::size_t i = 0;
  bool atEnd() const { return i >= s.size(); }
  bool eat(char c) {
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
  void blanks() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  }
  // 1 to maxDigits decimal digits; -1 when there are none.
  int number(int maxDigits, int* digits = nullptr) {
    // Digits beyond maxDigits stay unread for the next step, which also keeps v far from overflow.
    int v = 0, n = 0;
    while (i < s.size() && n < maxDigits && s[i] >= '0' && s[i] <= '9') v = v * 10 + (s[i++] - '0'), ++n;
    if (digits) *digits = n;
    return n ? v : -1;
  }
};

// Minutes and seconds need exactly two digits, the hour one or two. Apart from the AM/PM check on
// the hour, ranges are left to validParts in parse.
bool parseTime(Scanner& sc, AutomationDate::Parts& p) {
  const int h = sc.number(2);
  if (h < 0 || !sc.eat(':')) return false;
  int digits = 0;
  const int m = sc.number(2, &digits);
  if (m < 0 || digits != 2) return false;
  int s = 0;
  if (sc.eat(':')) {
    s = sc.number(2, &digits);
    if (s < 0 || digits != 2) return false;
  }
  p.hour = h;
  p.minute = m;
  p.second = s;
  const std::size_t save = sc.i;
  sc.blanks();
  auto word = sc.s.substr(sc.i);
  auto upper2 = [&](char a, char b) {
    return word.size() >= 2 && (word[0] == a || word[0] == a + 32) && (word[1] == b || word[1] == b + 32);
  };
  if (upper2('A', 'M') || upper2('P', 'M')) {
    const bool pm = word[0] == 'P' || word[0] == 'p';
    // With a suffix the hour must be 1 to 12: "12:30 AM" becomes 0:30, "12:30 PM" stays 12:30 and
    // "1:05 PM" becomes 13:05.
    if (p.hour < 1 || p.hour > 12) return false;
    if (pm && p.hour != 12) p.hour += 12;
    if (!pm && p.hour == 12) p.hour = 0;
    sc.i += 2;
  } else {
    sc.i = save;
  }
  return true;
}

int expandYear(int y, int digits) {
  // The number of digits typed decides, not the value: "29" becomes 2029, but "0029" stays year
  // 29, which validParts refuses.
  if (digits <= 2) return y < 30 ? 2000 + y : 1900 + y;
  return y;
}

}  // namespace

double AutomationDate::fromParts(const Parts& p) {
  if (!validParts(p)) throw ErrorRecord::overflow();
  const double day = static_cast<double>(daysFromCivil(p.year, p.month, p.day) + kEpochOffset);
  const double time = (p.hour * 3600.0 + p.minute * 60.0 + p.second) / 86400.0;
  // For 29 December 1899, 06:00, day is -1 and time 0.25, giving -1.25; adding would give -0.75, a
  // time on day 0.
  return day >= 0 ? day + time : day - time;
}

double AutomationDate::fromParts(int year, int month, int day, int hour, int minute, int second) {
  return fromParts(Parts{year, month, day, hour, minute, second});
}

AutomationDate::Parts AutomationDate::toParts(double date) {
  // NaN needs its own test because its comparisons are false. The lower limit is kMin - 1 because
  // times on the first day run down from kMin: -657434.75 is still 1 January 100, 18:00.
  if (std::isnan(date) || date <= kMin - 1 || date >= kMax + 1.0 / 86400.0)
    throw ErrorRecord::overflow();
  const double whole = std::trunc(date);
  std::int64_t day = static_cast<std::int64_t>(whole);
  std::int64_t seconds = std::llround(std::fabs(date - whole) * 86400.0);
  // The time always runs forwards from the start of the calendar day (also for negative
  // serials), so a time that rounds up to midnight is the start of the next calendar day.
  if (seconds >= 86400) {
    // For 1.999999 the fraction rounds to 86400 seconds, so the result is day 2 at 00:00:00.
    seconds -= 86400;
    day += 1;
  }
  Parts p;
  civilFromDays(day - kEpochOffset, p.year, p.month, p.day);
  p.hour = static_cast<int>(seconds / 3600);
  p.minute = static_cast<int>(seconds / 60 % 60);
  p.second = static_cast<int>(seconds % 60);
  // Catches a time on the last valid day that rounded up into year 10000.
  if (p.year < 100 || p.year > 9999) throw ErrorRecord::overflow();
  return p;
}

std::string AutomationDate::formatDate(double date) {
  const Parts p = toParts(date);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", p.month, p.day, p.year);
  return buf;
}

std::string AutomationDate::formatTime(double date, bool withSeconds) {
  const Parts p = toParts(date);
  char buf[16];
  if (withSeconds)
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", p.hour, p.minute, p.second);
  else
    std::snprintf(buf, sizeof buf, "%02d:%02d", p.hour, p.minute);
  return buf;
}

std::string AutomationDate::formatDateTime(double date) {
  const Parts p = toParts(date);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", p.month, p.day, p.year, p.hour,
                p.minute, p.second);
  return buf;
}

std::string AutomationDate::format(double date) {
  const Parts p = toParts(date);
  const bool dayZero = p.year == 1899 && p.month == 12 && p.day == 30;
  const bool midnight = p.hour == 0 && p.minute == 0 && p.second == 0;
  // Tested before midnight, so 0.0 prints as "00:00:00" and not as a date.
  if (dayZero) return formatTime(date);
  if (midnight) return formatDate(date);
  return formatDateTime(date);
}

std::optional<double> AutomationDate::parse(std::string_view text) {
  Scanner sc{text};
  sc.blanks();
  Parts p;
  bool haveDate = false;
  const std::size_t start = sc.i;
  int d1 = 0;
  // This first number may be a month, a year or an hour; the character after it decides, together
  // with the digit count.
  const int a = sc.number(4, &d1);
  if (a < 0) return std::nullopt;
  if (sc.eat('/')) {  // m/d/yyyy
    int d2 = 0, d3 = 0;
    const int b = sc.number(2, &d2);
    if (b < 0 || !sc.eat('/')) return std::nullopt;
    const int c = sc.number(4, &d3);
    if (c < 0 || d1 > 2 || d3 == 3) return std::nullopt;
    p.month = a;
    p.day = b;
    p.year = expandYear(c, d3);
    haveDate = true;
  } else if (d1 == 4 && sc.eat('-')) {  // yyyy-mm-dd
    const int b = sc.number(2);
    if (b < 0 || !sc.eat('-')) return std::nullopt;
    const int c = sc.number(2);
    if (c < 0) return std::nullopt;
    p.year = a;
    p.month = b;
    p.day = c;
    haveDate = true;
  } else {
    // Rewinds so that parseTime reads the hour itself. The defaults of Parts supply day 0.
    sc.i = start;  // a time alone
  }
  if (haveDate) {
    sc.blanks();
    if (!sc.atEnd() && !parseTime(sc, p)) return std::nullopt;
  } else if (!parseTime(sc, p)) {
    return std::nullopt;
  }
  sc.blanks();
  // Text left over is refused, and checking the fields here keeps fromParts from throwing.
  if (!sc.atEnd() || !validParts(p)) return std::nullopt;
  return fromParts(p);
}

double AutomationDate::fromTimePoint(std::chrono::system_clock::time_point t, bool local) {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
  std::int64_t secs = ms / 1000;
  std::int64_t rem = ms % 1000;
  // The remainder takes the sign of ms: -1 ms gives 0 and -1, corrected to second -1 plus 999 ms.
  if (rem < 0) rem += 1000, --secs;
  std::tm tm{};
  const std::time_t tt = static_cast<std::time_t>(secs);
  if (local)
    localtime_r(&tt, &tm);
  else
    gmtime_r(&tt, &tm);
  const double day =
      static_cast<double>(daysFromCivil(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1),
                                        static_cast<unsigned>(tm.tm_mday)) + kEpochOffset);
  const double time = (tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec + rem / 1000.0) / 86400.0;
  return day >= 0 ? day + time : day - time;
}

std::chrono::system_clock::time_point AutomationDate::toTimePoint(double date, bool local) {
  const Parts p = toParts(date);
  std::tm tm{};
  tm.tm_year = p.year - 1900;
  tm.tm_mon = p.month - 1;
  tm.tm_mday = p.day;
  tm.tm_hour = p.hour;
  tm.tm_min = p.minute;
  tm.tm_sec = p.second;
  // Lets mktime work out whether daylight saving time applies on that date.
  tm.tm_isdst = -1;
  const std::time_t tt = local ? mktime(&tm) : timegm(&tm);
  return std::chrono::system_clock::from_time_t(tt);
}

}  // namespace zel
