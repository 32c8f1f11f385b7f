#pragma once

#include <cstdint>

// A box of the quantiser's colour cube: the cells with r0 < r <= r1, g0 < g <= g1,
// b0 < b <= b1 (lower bounds exclusive).
struct ColorBox {
    int32_t r0 = 0, r1 = 0;
    int32_t g0 = 0, g1 = 0;
    int32_t b0 = 0, b1 = 0;
    int32_t volume = 0;
};
