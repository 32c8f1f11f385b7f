#pragma once

#include "Win32/CException.h"

// An error the user was already told about (or chose): handlers pass it on silently.
class CUserException : public CException {
public:
    CUserException();
    const char* GetRuntimeClassName() const override;
};

[[noreturn]] void AfxThrowUserException();
