#pragma once
// Making picture objects: by type code, and by looking at the first bytes of a picture file.

#include <cstdint>

namespace dravik {

class CPicture;

// A new, empty picture: 1 JPEG, 2 TIFF; other codes raise _w32_error 1804
// "Unknown Image Type: 0x<code>".
CPicture* CreatePictureObject(int type);
// The picture kind of a file's first bytes ("II*", "MM\0*": TIFF; FF D8 FF: JPEG); anything
// else raises the error of CreatePictureObject for type 0.
CPicture* DetectPictureType(const std::uint8_t* bytes, std::uint32_t length);

}  // namespace dravik
