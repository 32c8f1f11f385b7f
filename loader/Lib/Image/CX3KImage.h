#pragma once

#include <cstdint>

#include "Image/CJpegImage.h"

// An X3K camera picture: a 64-byte header and a 10-byte date block in front of an ordinary
// JPEG stream. Everything after opening works on the JPEG stream at offset 74. Pictures
// written are RGB, 768 pixels wide and 240 or 480 rows high (X3KParamErr otherwise, before
// anything is written). The date block holds the local time of the process clock
// (zel::Clock::current(), which tests replace with a ManualClock).
class CX3KImage : public CJpegImage {
public:
    static constexpr int kHeaderSize = 64;
    static constexpr int kDateSize = 10;

    explicit CX3KImage(ImageResolution res);
    ~CX3KImage() override;

    int GetFormat() override { return 3; }
    void OpenRead(CComFile* file) override;
    void OpenWrite(CComFile* file, const ImageRect* bounds, int pixelType,
                   const ImageResolution* res, PaletteData* palette) override;
    const uint8_t* Header() const { return m_header; }

private:
    uint8_t m_header[kHeaderSize] = {};
};
