/*
 * Keeps a palette as a vector of entries plus a created flag, and searches or copies within it.
 * Copies in either direction are cut to the entries that exist, so SetPaletteEntries never grows
 * the palette.
 */
#include "Win32/CPalette.h"

#include <algorithm>

int CPalette::CreatePalette(const LOGPALETTE* record)
{
    if (!record || record->palNumEntries == 0)
        return 0;
    m_entries.assign(record->palPalEntry, record->palPalEntry + record->palNumEntries);
    m_bCreated = true;
    return 1;
}

int CPalette::DeleteObject()
{
    const int had = m_bCreated;
    m_entries.clear();
    m_bCreated = false;
    return had;
}

UINT CPalette::GetNearestPaletteIndex(BYTE red, BYTE green, BYTE blue) const
{
    UINT best = 0;
    long bestDistance = -1;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const long dr = long(m_entries[i].peRed) - red;
        const long dg = long(m_entries[i].peGreen) - green;
        const long db = long(m_entries[i].peBlue) - blue;
        const long d = dr * dr + dg * dg + db * db;
        // The strict comparison keeps the lowest index among equals, and -1 means nothing was
        // measured yet. Grey 10 against greys 0 and 20 gives 300 both times, so index 0 stays.
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = UINT(i);
        }
    }
    return best;
}

UINT CPalette::GetPaletteEntries(UINT start, UINT count, PALETTEENTRY* out) const
{
    if (!out || start >= m_entries.size())
        return 0;
    // start is below the size, so the subtraction cannot wrap: 16 entries, start 10 and count 20
    // give 6.
    const UINT n = std::min<UINT>(count, UINT(m_entries.size()) - start);
    std::copy_n(m_entries.begin() + start, n, out);
    return n;
}

UINT CPalette::SetPaletteEntries(UINT start, UINT count, const PALETTEENTRY* entries)
{
    if (!entries || start >= m_entries.size())
        return 0;
    const UINT n = std::min<UINT>(count, UINT(m_entries.size()) - start);
    std::copy_n(entries, n, m_entries.begin() + start);
    return n;
}

int CPalette::ResizePalette(UINT count)
{
    if (!m_bCreated || count == 0)
        return 0;
    m_entries.resize(count, PALETTEENTRY{0, 0, 0, 0});
    return 1;
}
