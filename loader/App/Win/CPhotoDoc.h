#pragma once

#include "Win32/CDocument.h"

// The picture document. Holding, drawing and saving pictures come with the picture object;
// until then a picture file is reported as one that cannot be opened.
class CPhotoDoc : public CDocument {
public:
    CPhotoDoc();
    BOOL OnOpenDocument(const std::string& path) override;
};
