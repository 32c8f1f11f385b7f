#pragma once

#include "Image/CComFile.h"

// Reopens a stream with a mode for a scope: closes it when open, opens it with mode; on
// destruction closes it again when it was closed at the start (an open stream stays open,
// in the new mode).
class CFileReopenGuard {
public:
    CFileReopenGuard(CComFile* s, int mode);
    virtual ~CFileReopenGuard();
    CFileReopenGuard(const CFileReopenGuard&) = delete;
    CFileReopenGuard& operator=(const CFileReopenGuard&) = delete;

private:
    CComFile* m_pFile;
    bool m_bWasOpen;
};
