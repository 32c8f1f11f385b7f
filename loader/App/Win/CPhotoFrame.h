#pragma once

#include "Win32/CMDIChildWnd.h"

// The picture window's frame.
class CPhotoFrame : public CMDIChildWnd {
public:
    CPhotoFrame() { setObjectName("CPhotoFrame"); }
};
