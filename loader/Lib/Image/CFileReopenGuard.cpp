/*
 * Reopens a stream for a scope, then closes it only if it was closed before, printing a close
 * failure since a destructor must not throw.
 */
#include "Image/CFileReopenGuard.h"

#include "Win32/CException.h"

#include <cstdio>

CFileReopenGuard::CFileReopenGuard(CComFile* s, int mode) : m_pFile(s), m_bWasOpen(s && s->IsOpen())
{
    ReopenFile(s, mode);
}

CFileReopenGuard::~CFileReopenGuard()
{
    if (!m_pFile || m_bWasOpen)
        return;
    try {
        m_pFile->Close();
    } catch (CException* e) {
        CExceptionHolder hold(e);
        std::fprintf(stderr, "closing a stream failed: %s\n", e->Describe().c_str());
    }
}
