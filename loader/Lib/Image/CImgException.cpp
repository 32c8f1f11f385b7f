/*
 * Error type for image operations: CompleteCodes runs in this constructor's body, where virtual
 * calls already reach the -1 mappings below.
 */
#include "Image/CImgException.h"

CImgException::CImgException(int code, int subcode, const char* message, const char* file, int line)
    : CComException(code, subcode, message, file, line)
{
    CompleteCodes();
}

const char* CImgException::GetRuntimeClassName() const { return "CImgException"; }
int CImgException::CodeFromSubCode(int) const { return -1; }
int CImgException::SubCodeFromCode(int) const { return -1; }
