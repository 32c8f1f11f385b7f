#pragma once

// Image format codes of the library and of the format factory.
enum ImageFormat : int {
    ImageFormatNone = -1,  // no format: unrecognised stream
    ImageFormatTiff = 1,
    ImageFormatJpeg = 2,
    ImageFormatX3K = 3,
    ImageFormatZero = 4,  // first four bytes all zero (recognised, never created)
    ImageFormatBmp = 6,
    ImageFormatJpegAlt = 7,  // counted in the JPEG family; no image reports it
    ImageFormatRaw = 9,
};

// Codes 2, 3 and 7, which the conversion, save and thumbnail layers treat alike.
inline bool IsJpegFamily(int format)
{
    return format == ImageFormatJpeg || format == ImageFormatX3K || format == ImageFormatJpegAlt;
}
