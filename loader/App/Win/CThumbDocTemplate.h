#pragma once

#include "Win32/CDocTemplate.h"

// The template of thumbnail sheets (resource 0x82): the sheet's kind reaches its frame before
// the frame is loaded.
class CThumbDocTemplate : public CDocTemplate {
public:
    CThumbDocTemplate();
    CMDIChildWnd* CreateNewFrame(CDocument* doc, CMDIChildWnd* other) override;
};
