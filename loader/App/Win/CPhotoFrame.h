#pragma once

#include "Win32/CMDIChildWnd.h"

// The picture window's frame: never larger than the picture needs.
class CPhotoFrame : public CMDIChildWnd {
public:
    CPhotoFrame() { setObjectName("CPhotoFrame"); }
    // The largest client area the picture can use (the view sets it when the shown size changes).
    void SetMaxClientSize(int width, int height)
    {
        m_sizeMaxClient = QSize(width, height);
        setMaximumSize(width, height);
    }
    QSize m_sizeMaxClient{-1, -1};
};
