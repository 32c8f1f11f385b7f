/*
 * Narrows a camera error's numbers to int for the base exception and throws it from the heap, so
 * handlers must catch a pointer.
 */
#include "Camera/CCamException.h"

CCamException::CCamException(long code, long subcode, const char* message, const char* file, long line)
    : CComException(static_cast<int>(code), static_cast<int>(subcode), message, file, static_cast<int>(line))
{
}

CCamException::~CCamException() = default;

const char* CCamException::GetRuntimeClassName() const { return "CCamException"; }

void ThrowCamException(int code, const char* file, int line) { throw new CCamException(code, -1, "", file, line); }
