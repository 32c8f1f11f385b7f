/*
 * Turns numbers and camera file names into picture names, and inspects or completes the picture's
 * bytes. The functions share no state; FormatNumber works on the parts that parseMask cuts from
 * the mask, and BaseNameFromCameraName passes its result through SanitizeBaseName.
 */
#include "PictureNaming.h"

#include "automation/ErrorRecord.h"

#include <algorithm>

namespace zel {

namespace {

struct MaskPart {
  bool place = false;  // a digit place
  char kind = 0;       // '0' or '#' for a place
  std::string text;    // copied text otherwise
};

// Neighbouring pieces of copied text are merged into one part, so a mask without digit places
// yields at most one part. FormatNumber relies on this when it returns the front part alone.
std::vector<MaskPart> parseMask(const std::string& mask) {
  std::vector<MaskPart> parts;
  auto literal = [&](const std::string& s) {
    if (s.empty()) return;
    if (!parts.empty() && !parts.back().place)
      parts.back().text += s;
    else
      parts.push_back({false, 0, s});
  };
  for (std::size_t i = 0; i < mask.size(); ++i) {
    char c = mask[i];
    if (c == '"') {
      std::size_t end = mask.find('"', i + 1);
      // A quote that is never closed copies the rest of the mask.
      if (end == std::string::npos) end = mask.size();
      literal(mask.substr(i + 1, end - i - 1));
      // Leaves i on the closing quote, which the loop's own step then passes.
      i = end;
    } else if (c == '\\' && i + 1 < mask.size()) {
      literal(std::string(1, mask[++i]));
    } else if (c == '0' || c == '#') {
      parts.push_back({true, c, {}});
    } else {
      literal(std::string(1, c));
    }
  }
  return parts;
}

}  // namespace

std::string PictureNaming::FormatNumber(const std::string& mask, std::int64_t n) {
  auto parts = parseMask(mask);
  // The sign is cut from the text instead of negating n, since the smallest 64-bit value has no
  // positive counterpart.
  std::string digits = n < 0 ? std::to_string(n).substr(1) : std::to_string(n);
  std::size_t places = std::count_if(parts.begin(), parts.end(), [](auto& p) { return p.place; });
  // An empty mask, or one holding just an empty pair of quotes, gives the plain number.
  if (parts.empty()) return std::to_string(n);
  if (places == 0) return parts.front().text;
  // Digits fill the places from the right; the leftmost place takes any that are left over.
  std::vector<std::string> fill(parts.size());
  std::size_t remaining = digits.size();
  if (n == 0) remaining = 0;  // zero shows through "0" places only
  std::size_t seen = 0;
  // With six places, 42 fills 2 and 4 from the right and zeros elsewhere; 1234567 puts 7, 6, 5, 4,
  // 3 in the right five places and "12" in the leftmost.
  for (std::size_t i = parts.size(); i-- > 0;) {
    if (!parts[i].place) continue;
    ++seen;
    if (seen == places) {
      fill[i] = remaining > 0 ? digits.substr(0, remaining) : (parts[i].kind == '0' ? "0" : "");
      remaining = 0;
    } else if (remaining > 0) {
      fill[i] = digits.substr(remaining - 1, 1);
      --remaining;
    } else {
      fill[i] = parts[i].kind == '0' ? "0" : "";
    }
  }
  std::string out = n < 0 ? "-" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) out += parts[i].place ? fill[i] : parts[i].text;
  return out;
}

std::string PictureNaming::BaseNameFromCameraName(const std::string& cameraName) {
  if (cameraName.empty()) throw ErrorRecord::subscriptOutOfRange();
  auto dot = cameraName.rfind('.');
  return SanitizeBaseName(dot == std::string::npos ? cameraName : cameraName.substr(0, dot));
}

std::string PictureNaming::SanitizeBaseName(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    // Of "$(" just the "$" is replaced, so "$(TempPath)" becomes "_(TempPath)"; a "$" before
    // anything else stays.
    bool bad = c == '/' || c == '\\' || c < 0x20 || c == 0x7F ||
               (c == '$' && i + 1 < name.size() && name[i + 1] == '(');
    out += bad ? '_' : static_cast<char>(c);
  }
  // Also catches the empty name, such as the one left from ".JPG", along with "." and "..", which
  // name directories.
  if (out.find_first_not_of('.') == std::string::npos) out = "_";
  return out;
}

std::string PictureNaming::MakePrefix(const std::function<float()>& random) {
  std::string prefix;
  for (int i = 0; i < 6; ++i) {
    int letter = static_cast<int>(random() * 26.0f);
    // A draw of 0.5 gives 13, the letter N; the clamp keeps a draw of exactly 1 at Z.
    prefix += static_cast<char>('A' + std::clamp(letter, 0, 25));
  }
  return prefix;
}

std::string PictureNaming::GetPicFileType(const std::vector<std::uint8_t>& b) {
  // A test matches only a picture that has every byte it reads: a picture shorter than that
  // is of another type (in the end "unk"), never a failure that would stop a download.
  if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xD8) return "jpg";
  if (b.size() < 4) return "unk";
  auto is = [&](std::uint8_t a, std::uint8_t c, std::uint8_t d, std::uint8_t e) {
    return b[0] == a && b[1] == c && b[2] == d && b[3] == e;
  };
  if (is(0x49, 0x49, 0x2A, 0x00) || is(0x4D, 0x4D, 0x00, 0x2A)) return "tif";
  if (is(0x49, 0x49, 0x52, 0x53) || is(0x4D, 0x4D, 0x53, 0x52)) return "krf";
  return "unk";
}

bool PictureNaming::RepairJpegEnd(std::vector<std::uint8_t>& bytes) {
  // The last 21 bytes, or all of a shorter picture.
  const std::size_t from = bytes.size() > 21 ? bytes.size() - 21 : 0;
  // Both bytes of a pair must lie in the window: for 30 bytes, from is 9 and the pairs run from
  // 28-29 down to 9-10. With fewer than two bytes the loop does not run.
  for (std::size_t i = bytes.size(); i-- > from + 1;)
    if (bytes[i - 1] == 0xFF && bytes[i] == 0xD9) return false;
  if (bytes.empty() || bytes.back() != 0xFF) bytes.push_back(0xFF);
  bytes.push_back(0xD9);
  return true;
}

}  // namespace zel
