#pragma once

#include <vector>

#include "Win32/CDocTemplate.h"

class CQLThumbnail;
class CThumbDoc;

// The template of thumbnail sheets (resource 0x82): the sheet's kind reaches its frame before
// the frame is loaded.
class CThumbDocTemplate : public CDocTemplate {
public:
    CThumbDocTemplate();
    CMDIChildWnd* CreateNewFrame(CDocument* doc, CMDIChildWnd* other) override;
    // A sheet of kind over a ready list of thumbnails, which it takes (the list is emptied);
    // null, the list untouched, when no sheet could be made.
    CThumbDoc* OpenThumbnails(std::vector<CQLThumbnail*>& list, int kind, BOOL makeVisible);
};
