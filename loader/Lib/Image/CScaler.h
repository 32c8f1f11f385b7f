#pragma once

#include <cstdint>

#include "Image/BandRegion.h"

class CImageBuffer;

// Resamples a picture band by band from a source size to a destination size. Sizes, tiles
// and positions are (rows, columns). Positions step through the source in 32.32 fixed point.
// The job's order: CreateScaler, Init, GetSourceSpan, SetTileSizes, then MapRect, read the
// source band, Resample, write the destination band until IsDone.
class CScaler {
public:
    virtual ~CScaler();
    virtual void Init(const short srcSize[2], const short dstSize[2]);
    // Sets the extra source columns and rows each band carries (left, top, right, bottom).
    virtual void Reset();
    // The source band size a destination band of dstTile needs.
    void GetSourceSpan(short out[2], const short dstTile[2]) const;
    virtual void SetTileSizes(const short srcTile[2], const short dstTile[2]);
    // Writes the rectangles of the next source and destination band and advances.
    void MapRect(BandRegion& srcBand, BandRegion& dstBand);
    // Fills the destination band from the source band (both with regions, formats and data).
    // Types 1-5 have one 8-bit sample plane, 7 three, 8 four, 6 none.
    virtual void Resample(CImageBuffer* src, CImageBuffer* dst) = 0;
    int IsDone() const { return m_bDone; }

    int32_t m_bDone = 0;
    short m_srcTile[2] = {0, 0};
    short m_dstTile[2] = {0, 0};
    short m_pos[2] = {0, 0};
    short m_dstSize[2] = {0, 0};
    short m_srcSize[2] = {0, 0};
    int32_t m_margin[4] = {0, 0, 0, 0};

protected:
    // The steps and start positions of a band (32.32): x then y.
    struct Walk {
        int64_t xStart, yStart, xStep, yStep;
    };
    Walk StartWalk(const ImageRect& src, const ImageRect& dst, bool bandRelative) const;
    static int Planes(int type);
};

// 1 tent filter (CFilterScaler), 2 box averaging (CAverageScaler), 3 nearest neighbour
// (CNearestScaler); null for any other method or when memory is short.
CScaler* CreateScaler(int method);

// A double as a 32.32 position: integer part trunc(v) (one less for negatives), fraction
// rounded.
int64_t ToFixed32(double v);
