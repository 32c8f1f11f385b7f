#pragma once

#include <cstdint>
#include <vector>

#include "AffineTransform.h"
#include "Image/CImageBuffer.h"
#include "Fixed64.h"
#include "IntRect.h"
#include "LogRect.h"

// Free-angle rotation of a picture, tile by tile. The turn splits into quarter turns, done by
// moving pixels, and a residual of at most 45 degrees either way, done by three shear passes
// (rows, columns, rows) that move each line by a 32.32 fixed-point offset and blend neighbours
// through a 256 x 256 table. A positive angle (radians) turns the picture counter-clockwise as
// displayed; uncovered destination pixels are 255 in every sample.
//
// Use: GetRotatedBounds for the size of the result; one CRotator for the picture; for each
// destination tile (any size, any order) GetDestRectRounded gives the source rectangle to read
// and GetDestRect the least work buffer; Rotate leaves the tile at the start of the work buffer.
// Every sample must be one byte.
class CRotator {
public:
    CRotator(const IntRect& sourceBounds, double angle);
    ~CRotator();

    CRotator(const CRotator&) = delete;
    CRotator& operator=(const CRotator&) = delete;

    // The source rectangle (in source coordinates) that a destination tile needs.
    void GetDestRectRounded(const IntRect& destTile, IntRect& out) const;
    // (0, 0, w, h): the least work buffer for the tile; square for odd quarter turns.
    void GetDestRect(const IntRect& destTile, IntRect& out) const;
    // `source` holds the rectangle GetDestRectRounded gave (samples outside the source bounds
    // may hold anything); `work` is at least GetDestRect large, has the same pixel format and
    // its region is the destination tile. On return the tile's pixels start at the work
    // buffer's data with its row stride; its region is as on entry. A work buffer too small
    // for that raises CImageException ImageParamErr; a failed allocation CMemoryException.
    void Rotate(CImageBuffer* source, CImageBuffer* work);
    void FreeBuffer();
    void GetOutputRect(IntRect& out) const { out = m_destRect; }
    // Re-centres the output on four source points (a spare operation of the rotator).
    void FitToPoints(const LogPoint& p1, const LogPoint& p2, const LogPoint& p3, const LogPoint& p4);

    int Quarter() const { return m_quarter; }
    // An entry of the blend table (0 before the first Rotate builds it).
    uint8_t Blend(int weight, int value) const
    {
        return m_blend.empty() ? 0 : m_blend[size_t(weight & 255) * 256 + (value & 255)];
    }

    // Splits an angle into quarter turns (0..3, counter-clockwise) and a residual in
    // -pi/4 .. pi/4.
    static void ReduceAngle(double angle, int& quarter, double& residual);

private:
    LogRect SourceRectForDest(const IntRect& destTile) const;
    void BuildBlendTable();

    struct Work {
        uint8_t* data;
        int32_t rowBytes;
        int32_t pixelStep;
        int32_t sampleStep;
        int samples;
        IntRect region; // the rectangle the pixels at the data pointer stand for
    };
    bool PrepareSourceTile(Work& w) const;
    // Moves row y of the work region right by c + step * y, writing `outWidth` columns.
    void ShearRows(Work& w, Fixed64 c, Fixed64 step, int32_t outWidth);
    // Moves column x of the work region down by c + step * x, writing `outHeight` rows.
    void ShearColumns(Work& w, Fixed64 c, Fixed64 step, int32_t outHeight);
    // Moves one line of `count` samples `stride` bytes apart by the fixed-point position c,
    // writing `outCount` output samples.
    void ShearLine(uint8_t* line, std::ptrdiff_t stride, int32_t count, int32_t outCount,
                   int32_t whole, uint32_t fraction) const;
    static void TurnTileQuarter(Work& w, int32_t n, bool clockwise, int32_t tileW, int32_t tileH);
    static void TurnTileHalf(Work& w, int32_t tileW, int32_t tileH);

    std::vector<uint8_t> m_blend; // empty until the first Rotate
    int m_quarter = 0;
    AffineTransform m_forward;
    AffineTransform m_inverse;
    IntRect m_sourceBounds;
    IntRect m_destRect;
    double m_shearT = 0.0;
    double m_shearS = 0.0;
    IntRect m_tileRect;
    IntRect m_destTile;
    LogRect m_destExtent;
};

// (0, 0, width, height) of the bounding box of the rectangle turned by the angle, each side
// rounded up to whole pixels.
void GetRotatedBounds(const IntRect& source, double angle, IntRect& out);

// Quarter turn of a rectangle inside a frame: forward (source to turned) or back.
LogRect QuarterTurnRect(const LogRect& r, const IntRect& frame, int quarter, bool forward);
IntRect QuarterTurnRect(const IntRect& r, const IntRect& frame, int quarter, bool forward);
