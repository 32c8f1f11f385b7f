#pragma once

#include <cstdint>

#include "Image/CScaler.h"

// Box averaging when reducing (sums divided with truncation), plain repetition when enlarging.
class CAverageScaler : public CScaler {
public:
    ~CAverageScaler() override;
    void Init(const short srcSize[2], const short dstSize[2]) override;
    void SetTileSizes(const short srcTile[2], const short dstTile[2]) override;
    void Resample(CImageBuffer* src, CImageBuffer* dst) override;

private:
    void FreeBlocks();

    uint8_t* m_pAveraged = nullptr;     // one averaged row, a byte a column
    uint32_t* m_pSums = nullptr;        // its sums
};
