/*
 * Supplies memory blocks that carry their own size, and palettes stored in such blocks as a 16-bit
 * count followed directly by three-byte entries.
 */
#include "ImageLibrarySeam.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace processing_seam {

void* MemAlloc(uint32_t size, int zero)
{
    const size_t total = size_t{size} + 8;
    uint8_t* raw = static_cast<uint8_t*>(zero == 1 ? std::calloc(total, 1) : std::malloc(total));
    if (!raw)
        return nullptr;
    // The size sits in the four bytes just before the returned pointer, where MemSize reads it.
    const uint32_t header[2] = {0, size};
    std::memcpy(raw, header, sizeof header);
    return raw + 8;
}

void* MemFree(void* block)
{
    // The allocation began 8 bytes earlier, so only pointers from MemAlloc may come here; null is
    // accepted.
    if (block)
        std::free(static_cast<uint8_t*>(block) - 8);
    return nullptr;
}

uint32_t MemSize(const void* block)
{
    uint32_t size = 0;
    // Unlike MemFree, this needs a non-null block.
    std::memcpy(&size, static_cast<const uint8_t*>(block) - 4, sizeof size);
    return size;
}

int SamplesPerPixel(int32_t pixelType)
{
    if (pixelType >= 1 && pixelType <= 5)
        return 1;
    if (pixelType == 6 || pixelType == 7)
        return 3;
    if (pixelType == 8)
        return 4;
    return 0;
}

} // namespace processing_seam

int16_t PaletteCount(const PaletteData* palette)
{
    int16_t count = 0;
    std::memcpy(&count, palette, sizeof count);
    return count;
}

const uint8_t* PaletteEntries(const PaletteData* palette)
{
    return reinterpret_cast<const uint8_t*>(palette) + 2;
}

uint8_t* PaletteEntries(PaletteData* palette)
{
    return reinterpret_cast<uint8_t*>(palette) + 2;
}

PaletteData* NewPaletteData(int count)
{
    // Two count bytes, the entries and one spare byte, all zeroed: 256 entries take 771 bytes.
    // Release the block with MemFree.
    void* block = processing_seam::MemAlloc(static_cast<uint32_t>(3 * count + 3), 1);
    if (!block)
        throw std::bad_alloc();
    const int16_t c = static_cast<int16_t>(count);
    std::memcpy(block, &c, sizeof c);
    return static_cast<PaletteData*>(block);
}
