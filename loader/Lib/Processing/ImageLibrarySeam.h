#pragma once

// The few image-library services that image processing needs: memory blocks, the palette data
// block and the pixel-type table. The image library proper supplies them once it is present;
// until then these stand-ins keep the same layouts and contracts, so blocks made here can be
// freed by the library and the other way round.

#include <cstdint>

// A palette data block: a signed 16-bit colour count, then that many red, green, blue byte
// triples. Only ever handled through a pointer.
struct PaletteData;

namespace processing_seam {

// A memory block: 8 header bytes (a zero word, then the size) in front of the data.
// Null when memory is short; the whole allocation is zero-filled when `zero` is 1.
void* MemAlloc(uint32_t size, int zero);
// Frees a block from MemAlloc (null is ignored); always returns null.
void* MemFree(void* block);
// The size recorded in a block's header.
uint32_t MemSize(const void* block);

// Samples per pixel of a pixel type: 1..5 give 1, 6 and 7 give 3, 8 gives 4, others 0.
int SamplesPerPixel(int32_t pixelType);

// The grey level of an RGB colour, as the codec computes it.
inline uint8_t RgbToGray(unsigned r, unsigned g, unsigned b)
{
    return static_cast<uint8_t>((19595u * r + 38470u * g + 7471u * b + 32768u) >> 16);
}

} // namespace processing_seam

// Count and entries of a palette data block.
int16_t PaletteCount(const PaletteData* palette);
const uint8_t* PaletteEntries(const PaletteData* palette);
uint8_t* PaletteEntries(PaletteData* palette);
// A new block of `count` entries (3 x count + 3 bytes, zero-filled) with its count set;
// raises std::bad_alloc when memory is short.
PaletteData* NewPaletteData(int count);
