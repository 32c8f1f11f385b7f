#pragma once

#include <cstdint>

#include "Image/PaletteData.h"

struct BITMAPINFO;

// Helpers over palette data blocks shared by the pixel-type conversion, the image container
// and the format classes. Every block returned is a MemAlloc block the caller frees (PaletteFree).
// (CopyPaletteData is in PaletteData.h.)

// The library's built-in 256-colour palette.
PaletteData* DefaultPaletteData();
// 256 entries, entry i = (i, i, i).
PaletteData* GrayRampPaletteData();
// 1 when both exist, have the same count and the same triples.
int PalettesEqual(const PaletteData* a, const PaletteData* b);
// 1 when the count is 256 and every entry i is (i, i, i).
int IsGrayRampPalette(const PaletteData* palette);
// 1 when the block equals the built-in palette.
int IsDefaultPalette(const PaletteData* palette);
// Sets colours used and important to the count and writes entry i as blue, green, red, 0
// (at most 256); nothing for null.
void PaletteDataToRgbQuads(const PaletteData* palette, BITMAPINFO* info);
// A block of the bitmap header's colours (count x 3 + 3 bytes); null without colours.
PaletteData* RgbQuadsToPaletteData(const BITMAPINFO* info);
// The 4096-byte inverse colour map of the palette, 4 bits a channel: entry
// (r >> 4) * 256 + (g >> 4) * 16 + (b >> 4) is the index of the nearest palette colour.
uint8_t* BuildPaletteInverseMap(const PaletteData* palette);
// The grey ramp shared by all conversions of grey bands without palette: made once, never freed.
const PaletteData* SharedGrayRamp();
