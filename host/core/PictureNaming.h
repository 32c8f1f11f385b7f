#pragma once
// The host's rules for naming and typing a downloaded picture: the number mask of generated
// names, the base name taken from the camera's file name, the base-name clean-up that keeps
// every name inside its target folder, the random run prefix, the type sniffed from the
// first bytes, and the repair of a JPEG picture that lacks its end marker.
//
// Failures are ErrorRecord: 9 (subscript out of range) for an empty camera name. A picture
// of only a few bytes is typed and repaired like any other, so it is saved.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zel {

class PictureNaming {
 public:
  // n written through the mask: text in double quotes and after "\" is copied, each "0" is
  // a digit place shown as 0 when the number has no digit for it, each "#" a digit place
  // shown as nothing; a number with more digits than places is written in full. Any other
  // character is copied. "\"ZELFW\"000000" gives ZELFW000042 for 42.
  static std::string FormatNumber(const std::string& mask, std::int64_t n);

  // The camera's file name without its last dot-separated part ("A.B.JPG" -> "A.B",
  // "NAME" -> "NAME"), made a bare base name (SanitizeBaseName). Error 9 when empty.
  static std::string BaseNameFromCameraName(const std::string& cameraName);

  // A name that stays a single entry inside the target folder: path separators, control
  // characters and the "$(" of path tokens become "_", a name of dots only or an empty name
  // becomes "_"; other text is kept ("A.B" stays "A.B").
  static std::string SanitizeBaseName(const std::string& name);

  // Six capital letters, each from one draw of `random` in [0, 1).
  static std::string MakePrefix(const std::function<float()>& random);

  // "jpg", "tif", "krf" or "unk" by the first bytes; a picture too short for a test is not
  // of that test's type (fewer than 2 bytes: "unk"; fewer than 4 and no JPEG: "unk").
  static std::string GetPicFileType(const std::vector<std::uint8_t>& bytes);

  // Makes sure a JPEG picture ends with its end marker FF D9: when no FF D9 pair lies in the
  // last 21 bytes (all bytes of a shorter picture), FF D9 is appended (only D9 when the last
  // byte is FF already). Bytes of the picture are never changed. Returns whether it appended.
  static bool RepairJpegEnd(std::vector<std::uint8_t>& bytes);
};

}  // namespace zel
