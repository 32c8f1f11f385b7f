#pragma once

#include "Win32/CException.h"

#include <string>

// The picture loader's common error with a code, a subcode (each -1 when not given), a
// message and the raising source's file and line. Subclasses with code tables map a missing
// code from the subcode and back (CompleteCodes); this class maps nothing.
class CComException : public CException {
public:
    CComException(int code, int subcode, const char* message, const char* file, int line);

    const char* GetRuntimeClassName() const override;
    // "FILE=%s LINE=%ld ERR=%ld/%ld MSG=%s\n"
    bool GetErrorMessage(char* buf, unsigned max, unsigned* helpContext = nullptr) const override;

    virtual int GetCode() const;
    virtual int GetSubCode() const;
    virtual void SetCode(int code);
    virtual void SetSubCode(int subcode);
    virtual int CodeFromSubCode(int subcode) const;
    virtual int SubCodeFromCode(int code) const;

    // A code of -1 becomes CodeFromSubCode(subcode); then a subcode of -1 becomes
    // SubCodeFromCode(code). Subclass constructors call it.
    void CompleteCodes();

    int m_nCode;
    int m_nSubCode;
    std::string m_strMessage;
    std::string m_strFile;
    int m_nLine;
};
