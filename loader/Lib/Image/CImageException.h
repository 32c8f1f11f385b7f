#pragma once

#include "Image/ImageErrors.h"
#include "Win32/CException.h"

// The image library's error: one number (see ImageError; also a codec error number 10001 to
// 10058 or a C-library errno). Its description is the same fixed text for every number.
class CImageException : public CException {
public:
    explicit CImageException(int code, int detail = 0);

    const char* GetRuntimeClassName() const override;
    bool GetErrorMessage(char* buf, unsigned max, unsigned* helpContext = nullptr) const override;

    int m_nCode;
    // What the number alone does not say (ImageErrorDetail); 0 when nothing more.
    int m_nDetail;
};

// Raises new CImageException(code).
[[noreturn]] void ThrowImageException(int code);
