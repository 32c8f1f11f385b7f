#include "Image/CImageException.h"

CImageException::CImageException(int code, int detail) : m_nCode(code), m_nDetail(detail) {}

const char* CImageException::GetRuntimeClassName() const { return "CImageException"; }

bool CImageException::GetErrorMessage(char* buf, unsigned max, unsigned* /*helpContext*/) const
{
    // "This is an image-related error." The help context is left as the caller set it.
    CopyErrorText("画像関連のエラーです。", buf, max);
    return true;
}

void ThrowImageException(int code) { throw new CImageException(code); }

void ThrowPictureTooWide(int64_t width, int64_t limit, int pixelType)
{
    auto* e = new CImageException(PictureTooWideErr, pixelType);
    e->m_nWidth = width;
    e->m_nWidthLimit = limit;
    throw e;
}
