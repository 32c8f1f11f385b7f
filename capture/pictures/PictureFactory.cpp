/*
 * Maps the leading bytes of a picture file to a type code, and a type code to a new picture object
 * that the caller owns.
 */
#include "pictures/PictureFactory.h"

#include <cstdio>
#include <new>

#include "errors/_w32_error.h"
#include "pictures/CJpegPicture.h"
#include "pictures/CTiffPicture.h"

namespace dravik {

CPicture* CreatePictureObject(int type)
{
    // Allocation is nothrow, so a null result means no memory and only an unknown code raises;
    // code 7 gives "Unknown Image Type: 0x7".
    switch (type) {
    case PICTURE_JPEG: return new (std::nothrow) CJpegPicture();
    case PICTURE_TIFF: return new (std::nothrow) CTiffPicture();
    default: {
        char text[64];
        std::snprintf(text, sizeof text, "Unknown Image Type: 0x%X", static_cast<unsigned>(type));
        throw _w32_error(W32_ERROR_UNKNOWN_IMAGE_TYPE, text);
    }
    }
}

CPicture* DetectPictureType(const std::uint8_t* bytes, std::uint32_t length)
{
    // Type 0 has no object, so unmatched bytes end in that error. Each length test comes before
    // its bytes, so empty input is never read.
    int type = 0;
    if (length >= 3 && bytes[0] == 0x49 && bytes[1] == 0x49 && bytes[2] == 0x2A)
        type = PICTURE_TIFF;
    else if (length >= 4 && bytes[0] == 0x4D && bytes[1] == 0x4D && bytes[2] == 0x00 && bytes[3] == 0x2A)
        type = PICTURE_TIFF;
    else if (length >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        type = PICTURE_JPEG;
    return CreatePictureObject(type);
}

}  // namespace dravik
