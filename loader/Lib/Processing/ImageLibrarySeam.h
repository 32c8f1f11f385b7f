#pragma once

#include <cstdint>

// The grey level of an RGB colour as the picture loader's codec computes it (BT.601 weights in
// 16.16 fixed point, rounded). Halftoners take grey levels through this one function.
inline uint8_t HalftoneGray(unsigned r, unsigned g, unsigned b)
{
    return static_cast<uint8_t>((19595u * r + 38470u * g + 7471u * b + 32768u) >> 16);
}
