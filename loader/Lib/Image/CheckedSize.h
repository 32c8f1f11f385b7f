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
