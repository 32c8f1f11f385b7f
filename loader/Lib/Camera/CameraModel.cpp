#include "Camera/CameraModel.h"

#include <cstring>

namespace {
// Type codes of the supported models by index; entry 0 (four blanks) stands for "none".
const char* const kTypeCodes[9] = {"    ", "WQ1 ", "WQ4A", "WQ6B", "WQ7C",
                                   "WQ8D", "WQ9E", "YMKA", "YMKB"};
}  // namespace

int16_t LookupCameraModel(const char* type)
{
    if (!type)
        return 0;
    for (int16_t i = 0; i < 9; ++i) {
        if (std::strncmp(kTypeCodes[i], type, 4) == 0)
            return i;
    }
    return 0;
}
