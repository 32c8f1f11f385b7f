/*
 * Raises the port's errors as heap objects, so whoever catches one frees it with Delete; both code
 * conversions answer -1, which leaves a missing code or subcode at -1.
 */
#include "Comm/CCommException.h"

CCommException::CCommException(int code, int subcode, const char* message, const char* file, int line)
    : CComException(code, subcode, message, file, line)
{
    CompleteCodes();
}

const char* CCommException::GetRuntimeClassName() const { return "CCommException"; }

int CCommException::CodeFromSubCode(int) const { return -1; }

int CCommException::SubCodeFromCode(int) const { return -1; }

void ThrowCommException(int cause, int subcode, int line)
{
    throw new CCommException(cause, subcode, "", "Lib\\Comm\\CSerialPortWin32", line);
}
