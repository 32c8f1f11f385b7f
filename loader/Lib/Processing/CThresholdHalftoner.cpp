/*
 * Reduces a band in place to one bit or one palette index per pixel. Both methods copy the old
 * pixel format, read each pixel before storing its result at the new row stride, and call
 * SetOutputFormat last. An unsupported format or a missing inverse map leaves the band as it was.
 */
#include "CThresholdHalftoner.h"

#include "BandPixels.h"

void CThresholdHalftoner::ReduceToBilevel(CImageBuffer* band, int32_t rowBytes)
{
    const PixelFormat format = band->Format();
    const BandPixels pixels{format};
    if (!pixels.Supported())
        return;
    const int32_t width = band->Region().Width(), height = band->Region().Height();
    uint8_t* data = band->GetData();
    for (int32_t i = 0; i < height; ++i) {
        const uint8_t* src = data + size_t(i) * format.rowBytes;
        // Output shares the source's memory, so rowBytes must not exceed the old stride, or rows
        // still to be read would be overwritten.
        uint8_t* out = data + size_t(i) * rowBytes;
        for (int32_t x = 0; x < width; ++x, src += format.pixelStep)
            PutBit(out, x, pixels.Gray(src) >= 128);
    }
    SetOutputFormat(band, 1, rowBytes);
}

void CThresholdHalftoner::ReduceToPalette(CImageBuffer* band, int32_t rowBytes,
                                          const uint8_t* inverseMap, const PaletteData*)
{
    const PixelFormat format = band->Format();
    const BandPixels pixels{format};
    if (!pixels.Supported() || !inverseMap)
        return;
    const int32_t width = band->Region().Width(), height = band->Region().Height();
    uint8_t* data = band->GetData();
    for (int32_t i = 0; i < height; ++i) {
        const uint8_t* src = data + size_t(i) * format.rowBytes;
        uint8_t* out = data + size_t(i) * rowBytes;
        for (int32_t x = 0; x < width; ++x, src += format.pixelStep) {
            uint8_t rgb[3];
            pixels.Rgb(src, rgb);
            // The top four bits of each colour give an index in 0..4095: (255, 128, 16) gives 15 *
            // 256 + 8 * 16 + 1 = 3969.
            out[x] = inverseMap[(rgb[0] >> 4) * 256 + (rgb[1] >> 4) * 16 + (rgb[2] >> 4)];
        }
    }
    SetOutputFormat(band, 5, rowBytes);
}
