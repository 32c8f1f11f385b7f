#pragma once

#include <cstdint>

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
    // PictureTooWideErr: the picture's width and the widest picture of its pixel type.
    int64_t m_nWidth = 0;
    int64_t m_nWidthLimit = 0;
};

// Raises new CImageException(code).
[[noreturn]] void ThrowImageException(int code);
// Raises PictureTooWideErr for a picture of `width` pixels whose pixel type holds at most
// `limit`.
[[noreturn]] void ThrowPictureTooWide(int64_t width, int64_t limit, int pixelType);
