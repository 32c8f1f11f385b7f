#pragma once

#include "Win32/CDocTemplate.h"

class CQLImage;

// The template of picture windows (resource 0x81). An open document is matched by its
// canonical path exactly (names differ in case here); extensions of strings 202-205 count as
// native picture files.
class CPhotoDocTemplate : public CDocTemplate {
public:
    CPhotoDocTemplate();
    CPhotoDocTemplate(std::function<CDocument*()> makeDoc, std::function<CMDIChildWnd*()> makeFrame,
                      std::function<CView*()> makeView);

    Confidence MatchDocType(const std::string& path, CDocument*& match) override;
    CDocument* OpenDocumentFile(const std::string& path, BOOL makeVisible = TRUE) override;
    // Opens a picture file (image null) in a new window; the document, or null.
    CDocument* OpenPicture(const std::string& path, CQLImage* image, BOOL makeVisible);
};
