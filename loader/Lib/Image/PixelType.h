#pragma once

#include <cstdint>

// Pixel types. Types 1, 2 and 4 pack pixels into bytes, first pixel in the most significant
// bits; types 6 to 8 keep the samples of one pixel together; colours are red, green, blue.
enum PixelType : int {
    PixelBilevel = 1,  // 1 bit: 1 white, 0 black
    PixelGray4 = 2,
    PixelGray8 = 3,
    PixelPalette4 = 4,
    PixelPalette8 = 5,
    PixelRgb555 = 6,   // 16-bit little-endian word: red bits 10-14, green 5-9, blue 0-4
    PixelRgb24 = 7,    // red, green, blue bytes
    PixelXrgb32 = 8,   // spare byte, then red, green, blue
};

// The largest row byte count of the library's data model (a signed 16-bit quantity).
constexpr int kMaxRowBytes = 32767;

bool IsValidPixelType(int type);
// Bits per sample, samples per pixel and bytes from one pixel to the next for a pixel type;
// each raises CImageException ImageParamErr for an unknown type.
int PixelTypeBitsPerSample(int type);
int PixelTypeSamplesPerPixel(int type);
int PixelTypePixelStep(int type);
// Bytes of one row of width pixels, computed in 64 bits. Raises ImageParamErr for an unknown
// type, a negative width or a count above kMaxRowBytes instead of wrapping.
int PixelTypeRowBytes(int64_t width, int type);
// The widest picture of a pixel type whose rows fit kMaxRowBytes, each row rounded up to a
// multiple of `rowAlign` bytes (4 for BMP files): 10,922 pixels of 24-bit colour (10,921 in a
// BMP file), 32,767 of 8-bit grey. Raises ImageParamErr for an unknown type.
int64_t PixelTypeMaxWidth(int type, int rowAlign = 1);
// Refuses a picture wider than that with PictureTooWideErr (its width, the limit, the type).
void CheckPictureWidth(int64_t width, int type, int rowAlign = 1);
