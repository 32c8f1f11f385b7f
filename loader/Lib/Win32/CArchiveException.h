#pragma once

#include "Win32/CException.h"

#include <string>

// A failed read or write of a document's archive, with the class library's causes.
class CArchiveException : public CException {
public:
    enum Cause {
        none = 0,
        genericException,
        readOnly,
        endOfFile,
        writeOnly,
        badIndex,
        badClass,
        badSchema,
    };

    explicit CArchiveException(int cause = none, const std::string& fileName = {});
    const char* GetRuntimeClassName() const override;

    int m_cause;
    std::string m_strFileName;
};
