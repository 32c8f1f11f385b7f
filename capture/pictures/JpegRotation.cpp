#include "pictures/JpegRotation.h"

#include <turbojpeg.h>

#include <cstdlib>
#include <cstring>

#include "errors/_w32_error.h"

namespace dravik {

JpegBuffer TransformJpeg(const std::uint8_t* data, std::uint32_t length, int turns)
{
    int op = 0;
    switch (turns) {
    case 1: op = TJXOP_ROT90; break;
    case 2: op = TJXOP_ROT180; break;
    case 3: op = TJXOP_ROT270; break;
    default: throw _w32_error(W32_ERROR_INVALID_PARAMETER);
    }
    tjhandle handle = tjInitTransform();
    if (handle == nullptr)
        throw _w32_error(W32_ERROR_NOT_ENOUGH_MEMORY);
    tjtransform transform;
    std::memset(&transform, 0, sizeof transform);
    transform.op = op;
    transform.options = 0;  // no trimming, not perfect-only, all markers copied
    unsigned char* out = nullptr;
    unsigned long outLength = 0;
    const int rc = tjTransform(handle, data, length, 1, &out, &outLength, &transform, 0);
    // A transform that only warned read data that is cut or corrupt: its output would look
    // whole with the missing part grey, so it is not taken.
    const bool warned = rc != 0 && tjGetErrorCode(handle) == TJERR_WARNING;
    tjDestroy(handle);
    if (rc != 0 || out == nullptr || outLength == 0 || outLength > 0xFFFFFFFFu) {
        tjFree(out);
        throw _w32_error(warned ? W32_ERROR_INVALID_DATA : W32_ERROR_NOT_ENOUGH_MEMORY);
    }
    JpegBuffer result;
    result.data = static_cast<std::uint8_t*>(std::malloc(outLength));
    if (result.data == nullptr) {
        tjFree(out);
        throw _w32_error(W32_ERROR_NOT_ENOUGH_MEMORY);
    }
    std::memcpy(result.data, out, outLength);
    result.length = static_cast<std::uint32_t>(outLength);
    tjFree(out);
    return result;
}

}  // namespace dravik
