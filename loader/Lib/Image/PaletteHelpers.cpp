/*
 * Builds standard palettes, compares palettes with them, converts between palette blocks and
 * Windows colour tables, and makes inverse colour maps. Palettes returned as non-const pointers
 * are new blocks for the caller to free, while SharedGrayRamp hands out one common block.
 */
#include "Image/PaletteHelpers.h"

#include <algorithm>
#include <cstring>

#include "Image/MemBlock.h"
#include "InverseColorMap.h"
#include "Win32/CDIBitmap.h"
#include "Win32/CImagePalette.h"
#include "Win32/CMemoryException.h"

PaletteData* DefaultPaletteData() { return CImagePalette::CreateDefaultData(); }

PaletteData* GrayRampPaletteData()
{
    PaletteData* block = PaletteAlloc(256);
    if (!block)
        AfxThrowMemoryException();
    unsigned char* e = PaletteEntries(block);
    for (int i = 0; i < 256; ++i)
        e[3 * i] = e[3 * i + 1] = e[3 * i + 2] = static_cast<unsigned char>(i);
    return block;
}

// Unlike PaletteEqual, this answers 0 for two nulls.
int PalettesEqual(const PaletteData* a, const PaletteData* b)
{
    return a && b && PaletteEqual(a, b) ? 1 : 0;
}

int IsGrayRampPalette(const PaletteData* palette)
{
    if (PaletteCount(palette) != 256)
        return 0;
    const unsigned char* e = PaletteEntries(palette);
    for (int i = 0; i < 256; ++i)
        if (e[3 * i] != i || e[3 * i + 1] != i || e[3 * i + 2] != i)
            return 0;
    return 1;
}

int IsDefaultPalette(const PaletteData* palette)
{
    if (!palette)
        return 0;
    PaletteData* fresh = DefaultPaletteData();
    const int equal = PalettesEqual(palette, fresh);
    PaletteFree(fresh);
    return equal;
}

void PaletteDataToRgbQuads(const PaletteData* palette, BITMAPINFO* info)
{
    if (!palette || !info)
        return;
    // The caller's info must have room for as many colour entries as the palette has, up to 256.
    const int n = std::min(PaletteCount(palette), 256);
    info->bmiHeader.biClrUsed = DWORD(n);
    info->bmiHeader.biClrImportant = DWORD(n);
    const unsigned char* e = PaletteEntries(palette);
    // RGBQUAD stores blue first, so the red, green, blue triple is turned round.
    for (int i = 0; i < n; ++i)
        info->bmiColors[i] = RGBQUAD{e[3 * i + 2], e[3 * i + 1], e[3 * i], 0};
}

PaletteData* RgbQuadsToPaletteData(const BITMAPINFO* info)
{
    const int n = std::min(CDIBitmap::NumColors(info), 256);
    if (n < 1)
        return nullptr;
    PaletteData* block = PaletteAlloc(n);
    if (!block)
        AfxThrowMemoryException();
    // count x 3 + 3 bytes: one spare byte behind the triples.
    void* grown = MemRealloc(block, 3 * size_t(n) + 3);
    // A failed MemRealloc leaves the old block alive, so it is freed here.
    if (!grown) {
        PaletteFree(block);
        AfxThrowMemoryException();
    }
    block = static_cast<PaletteData*>(grown);
    // The grown part is not cleared by MemRealloc. For 256 colours the triples end at byte 769,
    // and byte 770 is the spare one.
    reinterpret_cast<unsigned char*>(block)[3 * size_t(n) + 2] = 0;
    unsigned char* e = PaletteEntries(block);
    for (int i = 0; i < n; ++i) {
        e[3 * i] = info->bmiColors[i].rgbRed;
        e[3 * i + 1] = info->bmiColors[i].rgbGreen;
        e[3 * i + 2] = info->bmiColors[i].rgbBlue;
    }
    return block;
}

uint8_t* BuildPaletteInverseMap(const PaletteData* palette)
{
    // The map has 16 * 16 * 16 = 4096 one-byte entries for 4 bits per channel, and the scratch
    // area has one 32-bit word for each. The caller frees the map with MemFree.
    auto* scratch = static_cast<uint32_t*>(MemAlloc(16384, 1));
    auto* map = static_cast<uint8_t*>(MemAlloc(4096, 1));
    if (!scratch || !map) {
        MemFree(scratch);
        MemFree(map);
        AfxThrowMemoryException();
    }
    BuildInverseColorMap(PaletteCount(palette), PaletteEntries(palette), 4, scratch, map);
    MemFree(scratch);
    return map;
}

const PaletteData* SharedGrayRamp()
{
    // Built on the first call and kept from then on, so callers must not free it.
    static const PaletteData* ramp = GrayRampPaletteData();
    return ramp;
}
