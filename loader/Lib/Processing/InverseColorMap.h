#pragma once

#include <cstdint>

// Inverse colour map: for every cell of a colour cube with 2^bits levels per channel, the index
// of the nearest palette colour (squared Euclidean distance from the cell's centre in 8-bit
// units; the lowest index among equals). Cell (r, g, b) is at r * 2^(2 bits) + g * 2^bits + b in
// both arrays. `colors` holds `count` entries of red, green, blue bytes. `distances` and `map`
// have 2^(3 bits) entries each and are supplied by the caller; `distances` receives the
// smallest squared distance of each cell. With no colours every distance is 4294967295 and the
// map keeps its content. `bits` must be 1..8.
//
// The incremental form grows each colour outward from its own cell, updating distances by
// additions only, and stops where the colour stops winning cells.
void BuildInverseColorMap(int32_t count, const uint8_t* colors, int bits, uint32_t* distances,
                          uint8_t* map);

// The same result by visiting every cell for every colour.
void BuildInverseColorMapBruteForce(int32_t count, const uint8_t* colors, int bits,
                                    uint32_t* distances, uint8_t* map);
