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
    // A new sheet gets the kind of the sheet being opened (1 folder, unless a caller opens
    // another kind through OpenSheetOfKind) before its frame is made.
    CDocument* CreateNewDocument() override;
    // Opens a sheet of that kind (0 camera, 1 folder) on the path (none for a camera sheet).
    CDocument* OpenSheetOfKind(int kind, const std::string& path, BOOL makeVisible = TRUE);
    // A sheet of kind over a ready list of thumbnails, which it takes (the list is emptied);
    // null, the list untouched, when no sheet could be made.
    CThumbDoc* OpenThumbnails(std::vector<CQLThumbnail*>& list, int kind, BOOL makeVisible);

private:
    int m_nNextKind = 1;
};
