#pragma once

#include "Image/CImageException.h"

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
