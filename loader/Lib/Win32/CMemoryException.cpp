/*
 * Reports exhausted memory through one static exception object, thrown by pointer, so that raising
 * it allocates nothing.
 */
#include "Win32/CMemoryException.h"

CMemoryException::CMemoryException() : CException(false) {}

const char* CMemoryException::GetRuntimeClassName() const { return "CMemoryException"; }

bool CMemoryException::GetErrorMessage(char* buf, unsigned max, unsigned* helpContext) const
{
    if (helpContext)
        *helpContext = 0;
    // The help context is already zeroed here, even when there is no buffer to fill.
    if (!buf || max == 0)
        return false;
    CopyErrorText("Out of memory.", buf, max);
    return true;
}

CMemoryException* CMemoryException::Shared()
{
    static CMemoryException shared;
    return &shared;
}

void AfxThrowMemoryException() { throw CMemoryException::Shared(); }
