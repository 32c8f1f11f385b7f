// The configuration texts the settings windows read, from arbitrary bytes: stored times
// "hh:mm", stored dates, the date and time boxes, the interval, the video device list, the
// enabled snap-ins, file name masks and configuration names. Every text is taken or refused
// with a number; what is taken is well formed.
#include "SettingsTexts.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace zel::settingstexts;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  const ShortTime t = ParseShortTime(text);
  if (t.error == 0 && (t.hours.size() != 2 || t.minutes.size() != 2)) std::abort();
  if (t.error != 0 && t.error != 1021) std::abort();

  for (int k = 0; k <= static_cast<int>(BoxKind::PeriodMinute); ++k) {
    const BoxCheck b = CheckBox(static_cast<BoxKind>(k), text);
    if (b.error == 0 && b.text.size() != (k == static_cast<int>(BoxKind::Year) ? 4u : 2u)) std::abort();
  }
  CheckInterval(text);
  StoredDate(text);

  // Six boxes cut from the text at blanks.
  std::array<std::string, 6> boxes;
  std::size_t at = 0;
  for (auto& b : boxes) {
    const std::size_t blank = text.find(' ', at);
    b = text.substr(at, blank == std::string::npos ? std::string::npos : blank - at);
    at = blank == std::string::npos ? text.size() : blank + 1;
  }
  const DateResult d = DateFromBoxes(boxes);
  if (d.error == 0 && !(d.days >= -657434.0 && d.days <= 2958466.0)) std::abort();

  std::size_t pieces = 0;
  for (const auto& device : SplitDeviceList(text)) {
    if (device.find('|') != std::string::npos) std::abort();
    ++pieces;
  }
  std::vector<std::string> names;
  std::size_t start = 0;
  for (std::size_t comma = text.find(','); comma != std::string::npos; comma = text.find(',', start)) {
    names.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  for (const auto& n : names)
    if (!n.empty() && n.find(',') == std::string::npos && !SnapInEnabled(SnapInText(names), n)) std::abort();
  MaskHasDigitPlace(text);
  if (IsConfigurationName(text) && text.find('\\') != std::string::npos) std::abort();
  (void)pieces;
  return 0;
}
