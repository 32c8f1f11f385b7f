/*
 * Creates, measures, compares, copies and frees palette blocks, which are MemBlock allocations.
 * The count is stored in the block but checked against the block's recorded size, so a palette
 * pointer must come from this allocator.
 */
#include "Image/PaletteData.h"

#include "Image/MemBlock.h"
#include "Win32/CMemoryException.h"

#include <cstdint>
#include <cstring>

namespace {
const unsigned char* Bytes(const PaletteData* p) { return reinterpret_cast<const unsigned char*>(p); }
}

PaletteData* PaletteAlloc(int count)
{
    if (count < 0)
        count = 0;
    if (count > 32767)
        count = 32767;
    // Two bytes of count and three per colour: 256 colours take 770 bytes. The upper clamp is the
    // largest count a signed 16-bit field holds.
    auto* block = static_cast<unsigned char*>(MemAlloc(2 + 3 * static_cast<size_t>(count), 1));
    if (!block)
        return nullptr;
    const int16_t n = static_cast<int16_t>(count);
    std::memcpy(block, &n, 2);
    return reinterpret_cast<PaletteData*>(block);
}

int PaletteStoredCount(const PaletteData* palette)
{
    if (!palette || MemSize(palette) < 2)
        return 0;
    int16_t n;
    std::memcpy(&n, palette, 2);
    return n;
}

int PaletteCount(const PaletteData* palette)
{
    const int stored = PaletteStoredCount(palette);
    if (stored <= 0)
        return 0;
    // A block of 770 bytes has room for (770 - 2) / 3 = 256 triples, so a stored count of 1000 is
    // cut to 256.
    const int room = static_cast<int>((MemSize(palette) - 2) / 3);
    return stored < room ? stored : room;
}

unsigned char* PaletteEntries(PaletteData* palette)
{
    return palette ? reinterpret_cast<unsigned char*>(palette) + 2 : nullptr;
}

const unsigned char* PaletteEntries(const PaletteData* palette) { return palette ? Bytes(palette) + 2 : nullptr; }

bool PaletteEqual(const PaletteData* a, const PaletteData* b)
{
    if (!a || !b)
        return a == b;
    // Damaged counts that are cut to the same usable count still differ here.
    if (PaletteStoredCount(a) != PaletteStoredCount(b))
        return false;
    const int n = PaletteCount(a);
    if (n != PaletteCount(b))
        return false;
    return std::memcmp(PaletteEntries(a), PaletteEntries(b), 3 * static_cast<size_t>(n)) == 0;
}

PaletteData* CopyPaletteData(const PaletteData* palette)
{
    if (!palette)
        return nullptr;
    const unsigned size = MemSize(palette);
    void* copy = MemAlloc(size, 0);
    if (!copy)
        AfxThrowMemoryException();
    std::memcpy(copy, palette, size);
    return static_cast<PaletteData*>(copy);
}

PaletteData* PaletteFree(PaletteData* palette)
{
    MemFree(palette);
    return nullptr;
}
