#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ColorBox.h"
#include "Image/PaletteData.h"

// Chooses a palette of at most 256 colours for a true-colour picture by variance-based
// cutting of the colour cube: a 33 x 33 x 33 table of colour moments (channel value c falls
// into cell (c >> 3) + 1; cell 0 is a border of zeros), cumulated so that the sums over any
// box cost eight lookups, then the box of largest variance is cut again and again at the
// plane that leaves the two halves with the smallest summed variance.
//
// Order of use: construct; AddPixels one or more times; ComputeMoments; Partition; one of
// MakePalette, MakePalettePlanes, MakePalettePlanes16; then MapIndices or MapPixels if wanted.
// Tables are freed as soon as they are no longer needed; memory exhaustion raises the shared
// out-of-memory error (CMemoryException) and leaves what the object holds to its destructor.
class CColorQuantizer {
public:
    static constexpr int kSide = 33;
    static constexpr int kCells = kSide * kSide * kSide; // 35937
    static constexpr int kMaxColors = 256;

    explicit CColorQuantizer(int16_t colorCount);
    virtual ~CColorQuantizer();

    CColorQuantizer(const CColorQuantizer&) = delete;
    CColorQuantizer& operator=(const CColorQuantizer&) = delete;

    // Adds `count` pixels read at red[k * step], green[k * step], blue[k * step]; when
    // `cellIndices` is given its k-th entry receives pixel k's cell index.
    void AddPixels(const uint8_t* red, const uint8_t* green, const uint8_t* blue,
                   uint16_t* cellIndices, int32_t count, int16_t step);
    void ComputeMoments();
    void Partition();
    // A new palette data block with one colour per box (the caller frees it with MemFree).
    PaletteData* MakePalette();
    void MakePalettePlanes(uint8_t* red, uint8_t* green, uint8_t* blue, int16_t step);
    void MakePalettePlanes16(uint16_t* red, uint16_t* green, uint16_t* blue, int16_t step);
    void MapIndices(const uint16_t* cellIndices, uint8_t* output, int32_t count) const;
    int32_t MapPixels(const uint8_t* red, const uint8_t* green, const uint8_t* blue, int16_t step,
                      uint8_t* output, int32_t count) const;

    // The number of colours asked for; after Partition, the number of boxes made.
    int16_t ColorCount() const { return m_colorCount; }

    static int CellIndex(uint8_t r, uint8_t g, uint8_t b)
    {
        return ((r >> 3) + 1) * kSide * kSide + ((g >> 3) + 1) * kSide + (b >> 3) + 1;
    }

private:
    enum Axis { kRed, kGreen, kBlue };
    // The four integer moment arrays, in order.
    enum Moment { kWeight, kRedSum, kGreenSum, kBlueSum };

    void EnsureTables();
    int64_t* MomentArray(int m) { return m_moments.data() + size_t(m) * kCells; }
    const int64_t* MomentArray(int m) const { return m_moments.data() + size_t(m) * kCells; }

    static int64_t Volume(const ColorBox& box, const int64_t* m);
    static float Volume(const ColorBox& box, const float* m);
    static int64_t Bottom(const ColorBox& box, Axis axis, const int64_t* m);
    static int64_t Top(const ColorBox& box, Axis axis, int position, const int64_t* m);
    float Variance(const ColorBox& box) const;
    float Maximize(const ColorBox& box, Axis axis, int first, int last, int& cut,
                   const int64_t whole[4]) const;
    bool Cut(ColorBox& a, ColorBox& b) const;
    void Label(const ColorBox& box, uint8_t label);
    // Labels every box and returns the mean colour of each (count x 3 bytes).
    std::vector<uint8_t> BoxColors();

    // How far the work has gone; each step runs once and a step called early runs the ones
    // before it (a quantiser that saw no pixels gives one black colour).
    enum Stage { kCollecting, kCumulated, kPartitioned, kLabelled };

    Stage m_stage = kCollecting;
    int16_t m_colorCount;
    std::vector<uint8_t> m_boxColors;
    // Weight, red, green and blue sums per cell, then their cumulative form. 64-bit, so that
    // a whole large picture's sums cannot overflow.
    std::vector<int64_t> m_moments;
    std::vector<float> m_squareMoments;
    std::vector<uint8_t> m_labels;
    std::vector<ColorBox> m_boxes;
    std::vector<uint16_t> m_squareTable;
};
