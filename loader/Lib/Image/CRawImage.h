#pragma once

#include "Image/CComImage.h"

// A picture whose pixels lie in a band buffer in memory (format code 9). Reading rows copies
// out of the buffer, writing rows copies into it. For one-bit pictures the buffer holds the
// complement of the bytes the band interface hands over.
class CRawImage : public CComImage {
public:
    explicit CRawImage(ImageResolution res);
    ~CRawImage() override;

    int GetFormat() override;
    void OpenRead(CComFile* file) override;
    void OpenWrite(CComFile* file, const ImageRect* bounds, int pixelType, const ImageResolution* res,
                   PaletteData* palette) override;
    // Band rows above the picture, columns left of it and rows below it are not written;
    // columns right of it are cut off.
    void ReadRows(CImageBuffer* band) override;
    // Bands must start inside the picture (ImageParamErr otherwise); rows below it and
    // columns right of it are dropped.
    void WriteRows(CImageBuffer* band) override;

    // Takes the buffer as the picture: its format (with a copy of its palette, which the
    // image owns) and its band rectangle as the bounds; a memory stream for the image's own
    // stream operations.
    virtual void CreateFromBuffer(CImageBuffer* buffer, int ownsBuffer);

    CImageBuffer* m_pBuffer = nullptr;
    int32_t m_bOwnsBuffer = 1;
};
