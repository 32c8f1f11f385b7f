/*
 * Turns box and configuration texts into checked values, reporting failure through error numbers
 * instead of exceptions. The box checks first pass their text through one numeric test, then apply
 * a range and round, and whether the range is tested before or after rounding differs between
 * them. Dates are built by arithmetic from the first of a month, so oversized parts carry over.
 * The remaining functions scan lists, masks and names character by character or by search.
 */
#include "SettingsTexts.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <regex>

#include "automation/AutomationDate.h"
#include "automation/ErrorRecord.h"

namespace zel::settingstexts {

namespace {

std::optional<double> numeric(std::string_view text) {
  static const std::regex re(R"(^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\s*$)");
  const std::string s(text);
  if (!std::regex_match(s, re)) return std::nullopt;
  // The pattern does not limit the size: "1e999" matches, but stod throws out of range, which is
  // answered like any text that is no number.
  try {
    const double v = std::stod(s);
    if (!std::isfinite(v)) return std::nullopt;
    return v;
  } catch (...) {
    return std::nullopt;
  }
}

// The format "00" / "0000": rounded half away from zero, as the runtime's format does.
std::string formatted(double v, int digits) {
  char buf[64];
  // std::round comes first because printf would round a tie to even: 2.5 must give "03", not "02".
  std::snprintf(buf, sizeof buf, "%0*.0f", digits, std::round(v));
  return buf;
}

// A 16-bit integer as the runtime converts: rounded half to even.
std::optional<std::int32_t> toInt16(double v) {
  // Ties go to the even neighbour in the default rounding mode (2.5 gives 2, 3.5 gives 4). The
  // range is tested after rounding, so 32767.4 still fits.
  const double r = std::nearbyint(v);
  if (r < -32768 || r > 32767) return std::nullopt;
  return static_cast<std::int32_t>(r);
}

}  // namespace

BoxCheck CheckBox(BoxKind kind, std::string_view text) {
  struct Rule {
    std::int32_t error;
    double low, high;
    int digits;
  };
  // Indexed by BoxKind, so the rows must keep the order of that enum.
  static const Rule rules[] = {
      {1014, 1, 12, 2}, {1015, 1, 31, 2}, {1018, 0, 9999, 4}, {1016, 0, 23, 2},
      {1017, 0, 59, 2}, {1020, 0, 59, 2}, {1016, 0, 23, 2},   {1017, 0, 59, 2},
  };
  const Rule& r = rules[static_cast<int>(kind)];
  BoxCheck out;
  const auto v = numeric(text);
  // Tested before rounding: a month of 0.6 is refused although it would round to 1, while 11.5
  // passes and becomes "12".
  if (!v || *v < r.low || *v > r.high) {
    out.error = r.error;
    return out;
  }
  out.text = formatted(*v, r.digits);
  return out;
}

std::int32_t CheckInterval(std::string_view text) {
  const auto v = numeric(text);
  if (!v) return 1004;
  // Rounded before the test, unlike the boxes: 0.5 becomes 0 and is refused, 0.6 becomes 1 and is
  // taken.
  const double r = std::nearbyint(*v);
  if (r < 1 || r > 2147483647.0) return 1004;
  return 0;
}

ShortTime ParseShortTime(std::string_view text) {
  ShortTime out;
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos) {
    out.error = 1021;
    return out;
  }
  const auto h = numeric(text.substr(0, colon)), m = numeric(text.substr(colon + 1));
  if (!h || !m || *h < 0 || *h > 23 || *m < 0 || *m > 59) {
    out.error = 1021;
    return out;
  }
  out.hours = formatted(*h, 2);
  out.minutes = formatted(*m, 2);
  return out;
}

DateResult DateFromBoxes(const std::array<std::string, 6>& boxes) {
  DateResult out;
  std::int32_t part[6];
  for (int i = 0; i < 6; ++i) {
    const auto v = numeric(boxes[i]);
    if (!v) {
      out.error = i == 2 ? 1018 : 13;
      return out;
    }
    const auto n = toInt16(*v);
    if (!n) {
      out.error = i == 2 ? 1018 : 6;
      return out;
    }
    part[i] = *n;
  }
  std::int32_t year = part[2], month = part[0];
  if (year < 0 || year > 9999) {
    out.error = 1018;
    return out;
  }
  if (year < 30) year += 2000;
  else if (year < 100) year += 1900;
  // Months beyond 12 (or below 1) move into the next (or earlier) years.
  const std::int32_t m0 = month - 1;
  // Integer division truncates towards zero, so negative values need their own branch. Month 13
  // gives m0 = 12, one year on and January; month 0 gives m0 = -1, one year back and December.
  year += m0 >= 0 ? m0 / 12 : -((11 - m0) / 12);
  month = ((m0 % 12) + 12) % 12 + 1;
  try {
    // fromParts sees only a month from 1 to 12 and day 1; the day is added afterwards, so day 31
    // of April becomes 1 May.
    double days = AutomationDate::fromParts(year, month, 1) + (part[1] - 1);
    days += part[3] / 24.0;
    days += part[4] / 1440.0;
    days += part[5] / 86400.0;
    if (days < AutomationDate::kMin || days > AutomationDate::kMax) {
      out.error = 6;
      return out;
    }
    // Set only on success. On failure days stays 0, which is itself a valid automation date, so
    // callers must look at error first.
    out.days = days;
  } catch (const ErrorRecord&) {
    out.error = 6;
  }
  return out;
}

DateResult StoredDate(std::string_view text) {
  DateResult out;
  if (auto d = AutomationDate::parse(text)) out.days = *d;
  else out.error = 13;
  return out;
}

std::vector<std::string> SplitDeviceList(std::string_view list) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t bar = list.find('|'); bar != std::string_view::npos; bar = list.find('|', start)) {
    out.emplace_back(list.substr(start, bar - start));
    start = bar + 1;
  }
  return out;
}

bool SnapInEnabled(std::string_view enabledList, std::string_view name) {
  // Commas at both ends make each name match whole: "Cam" is not found in ",Camera".
  const std::string all = "," + std::string(enabledList) + ",";
  return all.find("," + std::string(name) + ",") != std::string::npos;
}

std::string SnapInText(const std::vector<std::string>& checkedNames) {
  std::string out;
  for (const auto& n : checkedNames) out += "," + n;
  return out;
}

bool MaskHasDigitPlace(std::string_view mask) {
  bool quoted = false;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    const char c = mask[i];
    // A backslash inside quotes is ordinary text, and an unclosed quote hides everything after it.
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && c == '\\') {
      ++i;  // the next character is copied as it stands
    } else if (!quoted && (c == '0' || c == '#')) {
      return true;
    }
  }
  return false;
}

bool IsConfigurationName(std::string_view name) {
  if (name.empty() || name.size() > 255) return false;
  // unsigned char keeps bytes from 0x80 up out of the control range; as negative chars they would
  // fail the first test.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || c == '\\') return false;
  return true;
}

}  // namespace zel::settingstexts
