#pragma once

#include <vector>

#include "Win32/CGdiObject.h"
#include "Win32/WinGdi.h"

// A logical palette: its entries, with nearest-colour search. Empty (no platform palette)
// until CreatePalette succeeds.
class CPalette : public CGdiObject {
public:
    // Creates the palette from a logical palette record; 0 for a null record or no entries.
    int CreatePalette(const LOGPALETTE* record);
    int DeleteObject() override;
    bool HasObject() const override { return m_bCreated; }

    int GetEntryCount() const { return int(m_entries.size()); }
    // The index of the entry nearest to the colour (squared distance; lowest index among
    // equals); 0 for an empty palette.
    UINT GetNearestPaletteIndex(BYTE red, BYTE green, BYTE blue) const;
    // Copies up to count entries from start; answers the number copied.
    UINT GetPaletteEntries(UINT start, UINT count, PALETTEENTRY* out) const;
    UINT SetPaletteEntries(UINT start, UINT count, const PALETTEENTRY* entries);
    int ResizePalette(UINT count);

private:
    std::vector<PALETTEENTRY> m_entries;
    bool m_bCreated = false;
};
