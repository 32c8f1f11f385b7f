/*
 * Builds palettes from several colour sources by bringing each to red, green, blue triples and
 * passing them to CreateFromTriples, which makes the platform palette. The built-in table is
 * computed once and shared by the default palette and the default data block. Sources without
 * colours give 0 and leave the present palette alone.
 */
#include "Win32/CImagePalette.h"

#include <array>
#include <cstring>

#include "Image/MemBlock.h"
#include "Win32/CDC.h"
#include "Win32/CDIBitmap.h"
#include "Win32/CMemoryException.h"

namespace {
// The 6 x 6 x 6 cube without its last corner (entries 0-214), ten reds, greens, blues and
// greys of the multiples of 17 that are not multiples of 51, light to dark, then black.
std::array<std::array<BYTE, 3>, 256> MakeBuiltIn()
{
    std::array<std::array<BYTE, 3>, 256> t{};
    int i = 0;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b) {
                if (r == 5 && g == 5 && b == 5)
                    continue;
                // Blue changes fastest and the values fall: entry 0 is white, entry 1 is (255,
                // 255, 204) and entry 214 is (0, 0, 51).
                t[i++] = {BYTE(255 - 51 * r), BYTE(255 - 51 * g), BYTE(255 - 51 * b)};
            }
    static const BYTE ramp[10] = {0xEE, 0xDD, 0xBB, 0xAA, 0x88, 0x77, 0x55, 0x44, 0x22, 0x11};
    // The four ramps fill 215 to 254, ten entries each, which leaves 255 for black.
    for (int k = 0; k < 10; ++k) {
        t[215 + k] = {ramp[k], 0, 0};
        t[225 + k] = {0, ramp[k], 0};
        t[235 + k] = {0, 0, ramp[k]};
        t[245 + k] = {ramp[k], ramp[k], ramp[k]};
    }
    t[255] = {0, 0, 0};
    return t;
}
}

const BYTE (&CImagePalette::BuiltInColors())[256][3]
{
    static const auto table = MakeBuiltIn();
    static BYTE flat[256][3];
    // The initializer of a static runs once, so the table is copied on the first call and later
    // calls return the same array.
    static const bool filled = [] {
        for (int i = 0; i < 256; ++i)
            std::memcpy(flat[i], table[i].data(), 3);
        return true;
    }();
    (void)filled;
    return flat;
}

int CImagePalette::CreateFromTriples(int count, const BYTE* triples, int stride)
{
    if (count <= 0)
        return 0;
    const size_t size = sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * size_t(count);
    auto* record = static_cast<LOGPALETTE*>(MemAlloc(size, 1));
    if (!record)
        AfxThrowMemoryException();
    record->palVersion = 0x300;
    record->palNumEntries = WORD(count);
    for (int i = 0; i < count; ++i) {
        const BYTE* t = triples + size_t(i) * stride;
        record->palPalEntry[i] = PALETTEENTRY{t[0], t[1], t[2], 0};
    }
    // The old palette goes only after the new record is complete, so a failed allocation leaves it
    // in place.
    DeleteObject();
    const int ok = CreatePalette(record);
    MemFree(record);
    return ok;
}

int CImagePalette::CreateDefault() { return CreateFromTriples(256, &BuiltInColors()[0][0], 3); }

int CImagePalette::CreateFromDIB(CDIBitmap* bitmap)
{
    if (!bitmap)
        return 0;
    // The cap keeps the loop within the 256 triples below.
    const int n = std::min(bitmap->GetNumColors(), 256);
    if (n <= 0)
        return 0;
    // The colour table holds blue, green, red, 0.
    BYTE triples[256][3];
    const RGBQUAD* table = bitmap->GetColorTable();
    for (int i = 0; i < n; ++i) {
        triples[i][0] = table[i].rgbRed;
        triples[i][1] = table[i].rgbGreen;
        triples[i][2] = table[i].rgbBlue;
    }
    return CreateFromTriples(n, &triples[0][0], 3);
}

int CImagePalette::CreateFromData(const PaletteData* block)
{
    const int n = PaletteCount(block);
    if (n <= 0)
        return 0;
    return CreateFromTriples(n, PaletteEntries(block), 3);
}

PaletteData* CImagePalette::CreateDefaultData()
{
    PaletteData* block = PaletteAlloc(256);
    if (!block)
        AfxThrowMemoryException();
    // Three bytes an entry in the same red, green, blue order, so the table is copied as one
    // block.
    std::memcpy(PaletteEntries(block), &BuiltInColors()[0][0], 256 * 3);
    return block;
}

int CImagePalette::MakeIdentity() { return 0; }
