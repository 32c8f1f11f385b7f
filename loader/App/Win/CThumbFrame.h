#pragma once

#include "Win32/CMDIChildWnd.h"
#include "Win32/WinGdi.h"

// The position the first picture or sheet frame asked for (both values 0 until one asks for a
// positive position); the picture frame shares it.
extern POINT g_ptDefaultChild;

// The thumbnail sheet's frame; its kind is copied from the document before it is loaded. It
// takes the folder or camera icon by its kind, opens at the client area's corner or cascaded
// from the other sheet's frame, and never gets smaller than one cell area of its view.
class CThumbFrame : public CMDIChildWnd {
public:
    CThumbFrame() { setObjectName("CThumbFrame"); }
    BOOL LoadFrame(UINT resId, CDocument* doc) override;
    // The icon by kind: 130 folder sheet, 177 camera sheet.
    UINT IconId() const { return m_nKind == 1 ? 130u : 177u; }
    // Where the frame opens (requested: the position asked for, none when both are 0): sets
    // m_nCascade and answers the position, or (-1, -1) for the client area's own placement.
    QPoint PreCreateWindow(QPoint requested);
    // The smallest frame: a view client area of 136 x 128 with the view's scroll bars, plus the
    // frame's borders and caption.
    QSize MinTrackSize() const;
    void UpdateMinimumSize();

    int m_nKind = 1;
    int m_nCascade = 1;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};
