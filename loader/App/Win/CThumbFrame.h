#pragma once

#include "Win32/CMDIChildWnd.h"

// The thumbnail sheet's frame; its kind is copied from the document before it is loaded.
class CThumbFrame : public CMDIChildWnd {
public:
    CThumbFrame() { setObjectName("CThumbFrame"); }
    int m_nKind = 1;
};
