#pragma once

#include "Image/CImageException.h"
#include "Win32/CMemoryException.h"

#include <cstdint>

// 64-bit arithmetic for sizes computed from file data: a result that overflows, or does not
// fit where it is going, raises CImageException(errorCode) instead of wrapping.

inline int64_t CheckedAdd(int64_t a, int64_t b, int errorCode = ImageParamErr)
{
    int64_t r;
    if (__builtin_add_overflow(a, b, &r))
        ThrowImageException(errorCode);
    return r;
}

inline int64_t CheckedMul(int64_t a, int64_t b, int errorCode = ImageParamErr)
{
    int64_t r;
    if (__builtin_mul_overflow(a, b, &r))
        ThrowImageException(errorCode);
    return r;
}

// v when 0 <= v <= INT32_MAX.
inline int32_t CheckedSize32(int64_t v, int errorCode = ImageParamErr)
{
    if (v < 0 || v > INT32_MAX)
        ThrowImageException(errorCode);
    return static_cast<int32_t>(v);
}

// The most bytes of a file the library copies into memory whole (the picture box reads no
// larger picture file either): 512 MB, far above any picture of the cameras.
inline constexpr int64_t kMaxPictureCopyBytes = int64_t(512) << 20;

// Refuses a copy of more than kMaxPictureCopyBytes with the class library's out-of-memory
// exception, before anything is allocated or read.
inline void CheckPictureCopySize(int64_t bytes)
{
    if (bytes > kMaxPictureCopyBytes)
        AfxThrowMemoryException();
}

// Refuses a picture file longer than kMaxPictureCopyBytes, which is copied into memory whole
// to be read (a JPEG, an X3K), with PictureFileTooLargeErr: it says what is wrong, where the
// memory might well hold it.
inline void CheckPictureFileSize(int64_t bytes)
{
    if (bytes > kMaxPictureCopyBytes)
        ThrowImageException(PictureFileTooLargeErr);
}

// Bytes of a picture of width x height pixels decoded in a pixel type of the library (1
// bilevel, 2 and 4 four bits, 3 and 5 one byte, 6 two bytes, 7 three, 8 four a pixel), rows
// rounded to whole bytes; -1 for an unknown type or a negative size.
inline int64_t DecodedPictureBytes(int64_t width, int64_t height, int pixelType)
{
    static constexpr int kBits[9] = {0, 1, 4, 8, 4, 8, 16, 24, 32};
    if (pixelType < 1 || pixelType > 8 || width < 0 || height < 0 || width > INT32_MAX || height > INT32_MAX)
        return -1;
    return (width * kBits[pixelType] + 7) / 8 * height;
}

// Refuses a picture whose decoded size is above kMaxPictureCopyBytes with the out-of-memory
// exception. Every reader calls it once the header has told size and pixel type, before any
// row buffer is sized by them: a header may describe a picture far larger than its file (run
// lengths, a cut stream, strips that share their bytes).
inline void CheckDecodedPictureSize(int64_t width, int64_t height, int pixelType)
{
    if (DecodedPictureBytes(width, height, pixelType) > kMaxPictureCopyBytes)
        AfxThrowMemoryException();
}
