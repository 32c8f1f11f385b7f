#pragma once

#include "Win32/CDocument.h"

// The thumbnail sheet of a folder (kind 1) or of the camera (kind 0). Its cells come with the
// thumbnail objects.
class CThumbDoc : public CDocument {
public:
    CThumbDoc() = default;
    int m_nKind = 1;
};
