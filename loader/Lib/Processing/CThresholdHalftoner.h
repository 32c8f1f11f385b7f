#pragma once

#include "CHalftoner.h"

// Mode 300: no dither. To 1 bit, a pixel is white where its grey level is 128 or more; to a
// palette, each pixel takes the inverse colour map's entry for its colour.
class CThresholdHalftoner : public CHalftoner {
public:
    void PrepareTables() override {}
    void ReduceToBilevel(CImageBuffer* band, int32_t rowBytes) override;
    void ReduceToPalette(CImageBuffer* band, int32_t rowBytes, const uint8_t* inverseMap,
                         const PaletteData* palette) override;
};
