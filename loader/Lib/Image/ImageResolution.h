#pragma once

#include <cstdint>

// Resolution: horizontal then vertical dots per inch, each a signed 16.16 fixed-point
// number (0 = none stored).
struct ImageResolution {
    static constexpr int32_t kDefault = 0x00480000;  // 72.0 dpi, the factory's default

    int32_t horizontal = kDefault;
    int32_t vertical = kDefault;

    static double ToDpi(int32_t fixed) { return fixed / 65536.0; }

    friend bool operator==(const ImageResolution&, const ImageResolution&) = default;
};
