/*
 * Stores the cause and file name, and reports the class name.
 */
#include "Win32/CArchiveException.h"

CArchiveException::CArchiveException(int cause, const std::string& fileName)
    : m_cause(cause), m_strFileName(fileName)
{
}

const char* CArchiveException::GetRuntimeClassName() const { return "CArchiveException"; }
