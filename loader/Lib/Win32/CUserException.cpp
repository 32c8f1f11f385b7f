/*
 * Throws a new heap object each time, unlike the shared out-of-memory error.
 */
#include "Win32/CUserException.h"

CUserException::CUserException() = default;

const char* CUserException::GetRuntimeClassName() const { return "CUserException"; }

void AfxThrowUserException() { throw new CUserException(); }
