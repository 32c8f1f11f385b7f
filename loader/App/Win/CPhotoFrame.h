#pragma once

#include <QMdiSubWindow>

#include "Win32/CMDIChildWnd.h"

// The picture window's frame: never larger than the picture needs.
class CPhotoFrame : public CMDIChildWnd {
public:
    CPhotoFrame() { setObjectName("CPhotoFrame"); }
    // The largest client area the picture can use (the view sets it when the shown size changes).
    void SetMaxClientSize(int width, int height)
    {
        m_sizeMaxClient = QSize(width, height);
        ApplyMaxClientSize();
    }
    // The limit holds in the normal state only: a maximised frame fills the client area and
    // shows the picture at its top-left corner, as the normal frame does.
    void ApplyMaxClientSize()
    {
        const bool maximised = SubWindow() && SubWindow()->isMaximized();
        if (maximised || m_sizeMaxClient.width() <= 0 || m_sizeMaxClient.height() <= 0)
            setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        else
            setMaximumSize(m_sizeMaxClient);
    }
    QSize m_sizeMaxClient{-1, -1};
};
