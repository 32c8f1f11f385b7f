#pragma once

#include "Image/PaletteData.h"
#include "Win32/CPalette.h"

class CDIBitmap;

// The display palette of a picture: built from the library's built-in 256-colour table,
// from a bitmap's colour table or from a palette data block.
class CImagePalette : public CPalette {
public:
    // Each create operation answers non-zero when the palette was made.
    int CreateDefault();
    // 0 when the bitmap has no colours.
    int CreateFromDIB(CDIBitmap* bitmap);
    // 0 for null or a block without colours.
    int CreateFromData(const PaletteData* block);
    // A new palette data block (count 256) with the built-in table's colours; the caller owns it.
    static PaletteData* CreateDefaultData();
    // The display is true-colour (more than 256 colours): nothing to match, answers 0.
    int MakeIdentity();

    // The built-in table: entry i as red, green, blue.
    static const BYTE (&BuiltInColors())[256][3];

private:
    int CreateFromTriples(int count, const BYTE* triples, int stride);
};
