#pragma once

#include "Win32/CException.h"

// Out-of-memory error. There is one shared object of it (raising needs no memory), so it is
// not deleted by its catcher's Delete().
class CMemoryException : public CException {
public:
    CMemoryException();
    const char* GetRuntimeClassName() const override;
    bool GetErrorMessage(char* buf, unsigned max, unsigned* helpContext = nullptr) const override;

    static CMemoryException* Shared();
};

// Raises the shared out-of-memory error.
[[noreturn]] void AfxThrowMemoryException();
