#pragma once

#include "Win32/CDC.h"
#include "Win32/CFont.h"
#include "Win32/CPalette.h"
#include "Win32/CRgn.h"
#include "Win32/WinGdi.h"

// Scope-bound drawing helpers: every exit from a drawing routine deletes what it created and
// restores what it selected.

// Moves to the first point and draws a line to the second.
void DrawLine(CDC* dc, const POINT points[2]);

// A font, region or palette whose platform object is deleted with the local object.
class CDrawFont : public CFont {
public:
    ~CDrawFont() override { DeleteObject(); }
};

class CDrawRgn : public CRgn {
public:
    ~CDrawRgn() override { DeleteObject(); }
};

class CDrawPalette : public CPalette {
public:
    ~CDrawPalette() override { DeleteObject(); }
};

// Selects a font for its lifetime. A font that cannot be selected raises CComException with
// the platform's last error as code, subcode -1 and the source "Lib\Win32\UDrawing".
class CSelectFont {
public:
    CSelectFont(CDC* dc, CFont* font);
    virtual ~CSelectFont();
    CSelectFont(const CSelectFont&) = delete;
    CSelectFont& operator=(const CSelectFont&) = delete;

private:
    CDC* m_pDC;
    CFont* m_pOldFont = nullptr;
};

// Selects (and, when another palette was selected, realises) a palette for its lifetime.
// Nothing is raised; a null palette selects and restores nothing.
class CSelectPalette {
public:
    CSelectPalette(CDC* dc, CPalette* palette, BOOL forceBackground);
    virtual ~CSelectPalette();
    CSelectPalette(const CSelectPalette&) = delete;
    CSelectPalette& operator=(const CSelectPalette&) = delete;

    UINT MappedEntries() const { return m_nMapped; }

private:
    CDC* m_pDC;
    CPalette* m_pOldPalette = nullptr;
    UINT m_nMapped = 0;
};
