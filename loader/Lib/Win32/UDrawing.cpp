/*
 * Draws a line between two points, and selects fonts and palettes through objects whose
 * destructors put the previous selection back.
 */
#include "Win32/UDrawing.h"

#include "Image/CComException.h"

void DrawLine(CDC* dc, const POINT points[2])
{
    dc->MoveTo(points[0].x, points[0].y);
    dc->LineTo(points[1].x, points[1].y);
}

CSelectFont::CSelectFont(CDC* dc, CFont* font) : m_pDC(dc)
{
    CFont* old = dc->SelectObject(font);
    // Throwing here leaves the object unconstructed, so its destructor does not run and nothing is
    // reselected.
    if (!old)
        throw new CComException(int(GetLastError()), -1, "", "Lib\\Win32\\UDrawing", __LINE__);
    m_pOldFont = old;
}

CSelectFont::~CSelectFont()
{
    if (m_pDC && m_pOldFont)
        m_pDC->SelectObject(m_pOldFont);
}

CSelectPalette::CSelectPalette(CDC* dc, CPalette* palette, BOOL forceBackground) : m_pDC(dc)
{
    if (!palette)
        return;
    m_pOldPalette = dc->SelectPalette(palette, forceBackground);
    // A null answer leaves m_nMapped at 0 and gives the destructor nothing to restore.
    if (m_pOldPalette)
        m_nMapped = dc->RealizePalette();
}

CSelectPalette::~CSelectPalette()
{
    if (m_pDC && m_pOldPalette)
        m_pDC->SelectPalette(m_pOldPalette, 0);
}
