/*
 * Reduces true-colour pixels to a small palette and maps pixels to its entries. Pixels are summed
 * into a coarse colour grid, the grid is turned into running totals, and boxes of it are cut until
 * enough colours exist or no box is worth cutting. Each box then yields its mean colour and stamps
 * its number on its cells, which makes the final mapping a table lookup. m_stage guards the order:
 * the totals are built in place and tables are released along the way, so no step may run twice.
 */
#include "CColorQuantizer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Image/MemBlock.h"
#include "Win32/CMemoryException.h"

namespace {
constexpr int kS = CColorQuantizer::kSide;
constexpr int kS2 = kS * kS;

// Blue varies fastest: neighbours are 1 apart in blue, 33 in green and 1089 in red. Label and
// ComputeMoments rely on this layout.
inline int Idx(int r, int g, int b)
{
    return r * kS2 + g * kS + b;
}

template <typename T>
void Release(std::vector<T>& v)
{
    // Swapping with an empty vector gives the memory back at once; clear() would keep the
    // capacity.
    std::vector<T>().swap(v);
}
} // namespace

CColorQuantizer::CColorQuantizer(int16_t colorCount)
    : m_colorCount(std::clamp<int16_t>(colorCount, 1, kMaxColors))
{
}

CColorQuantizer::~CColorQuantizer() = default;

void CColorQuantizer::EnsureTables()
{
    // A filled m_moments marks the tables as made. Callers check for kCollecting first, so this
    // does not run again after BoxColors has released them.
    if (!m_moments.empty())
        return;
    try {
        // The zero fill matters beyond the sums: cells with a coordinate of 0 are never written
        // and must read as 0 in Volume.
        m_moments.assign(size_t(4) * kCells, 0);
        m_squareMoments.assign(kCells, 0.0f);
        m_boxes.assign(kMaxColors, ColorBox());
        m_squareTable.resize(256);
    } catch (const std::bad_alloc&) {
        AfxThrowMemoryException();
    }
    // The largest square, 255 x 255 = 65025, still fits 16 bits.
    for (int i = 0; i < 256; ++i)
        m_squareTable[i] = static_cast<uint16_t>(i * i);
}

void CColorQuantizer::AddPixels(const uint8_t* red, const uint8_t* green, const uint8_t* blue,
                                uint16_t* cellIndices, int32_t count, int16_t step)
{
    if (m_stage != kCollecting)
        return; // the moments are cumulated already: more pixels would corrupt them
    EnsureTables();
    int64_t* weight = MomentArray(kWeight);
    int64_t* rs = MomentArray(kRedSum);
    int64_t* gs = MomentArray(kGreenSum);
    int64_t* bs = MomentArray(kBlueSum);
    for (int32_t k = 0; k < count; ++k) {
        // The step counts samples, so interleaved RGB is read with step 3 and three pointers one
        // byte apart.
        const std::ptrdiff_t at = std::ptrdiff_t(k) * step;
        const uint8_t r = red[at], g = green[at], b = blue[at];
        const int index = CellIndex(r, g, b);
        if (cellIndices)
            cellIndices[k] = static_cast<uint16_t>(index);
        weight[index] += 1;
        // Sums the full 8-bit values, not the 5-bit cell coordinates, so that box means keep the
        // precision the grid itself drops.
        rs[index] += r;
        gs[index] += g;
        bs[index] += b;
        m_squareMoments[index] +=
            static_cast<float>(m_squareTable[r] + m_squareTable[g] + m_squareTable[b]);
    }
}

void CColorQuantizer::ComputeMoments()
{
    if (m_stage != kCollecting)
        return;
    EnsureTables();
    Release(m_squareTable);
    m_stage = kCumulated;
    int64_t* arrays[4] = {MomentArray(0), MomentArray(1), MomentArray(2), MomentArray(3)};
    // Afterwards each entry holds the sum over all cells whose three coordinates are no greater
    // than its own. line adds up along blue, area adds those lines over green, and the entry one
    // red plane back supplies the rest. Red must therefore ascend, and plane 0 must be zero.
    for (int r = 1; r < kS; ++r) {
        int64_t area[4][kS] = {};
        float area2[kS] = {};
        for (int g = 1; g < kS; ++g) {
            int64_t line[4] = {};
            float line2 = 0.0f;
            for (int b = 1; b < kS; ++b) {
                const int index = Idx(r, g, b);
                for (int m = 0; m < 4; ++m) {
                    line[m] += arrays[m][index];
                    area[m][b] += line[m];
                    arrays[m][index] = arrays[m][index - kS2] + area[m][b];
                }
                line2 += m_squareMoments[index];
                area2[b] += line2;
                m_squareMoments[index] = m_squareMoments[index - kS2] + area2[b];
            }
        }
    }
}

int64_t CColorQuantizer::Volume(const ColorBox& c, const int64_t* m)
{
    // Inclusion and exclusion over the eight corners. Lower bounds are exclusive and upper ones
    // inclusive, so a box covers r0 + 1 .. r1. For the whole cube the seven terms with a 0
    // coordinate vanish and only the last cell's total remains.
    return m[Idx(c.r1, c.g1, c.b1)] - m[Idx(c.r1, c.g1, c.b0)] - m[Idx(c.r1, c.g0, c.b1)] +
           m[Idx(c.r1, c.g0, c.b0)] - m[Idx(c.r0, c.g1, c.b1)] + m[Idx(c.r0, c.g1, c.b0)] +
           m[Idx(c.r0, c.g0, c.b1)] - m[Idx(c.r0, c.g0, c.b0)];
}

float CColorQuantizer::Volume(const ColorBox& c, const float* m)
{
    return m[Idx(c.r1, c.g1, c.b1)] - m[Idx(c.r1, c.g1, c.b0)] - m[Idx(c.r1, c.g0, c.b1)] +
           m[Idx(c.r1, c.g0, c.b0)] - m[Idx(c.r0, c.g1, c.b1)] + m[Idx(c.r0, c.g1, c.b0)] +
           m[Idx(c.r0, c.g0, c.b1)] - m[Idx(c.r0, c.g0, c.b0)];
}

// The terms of the box's lower face in the axis, with the signs they have in Volume.
int64_t CColorQuantizer::Bottom(const ColorBox& c, Axis axis, const int64_t* m)
{
    // Does not depend on the upper bound in the axis, so Maximize computes it once per axis.
    // Adding Top at position p gives the sum of the part up to and including p.
    switch (axis) {
    case kRed:
        return -m[Idx(c.r0, c.g1, c.b1)] + m[Idx(c.r0, c.g1, c.b0)] + m[Idx(c.r0, c.g0, c.b1)] -
               m[Idx(c.r0, c.g0, c.b0)];
    case kGreen:
        return -m[Idx(c.r1, c.g0, c.b1)] + m[Idx(c.r1, c.g0, c.b0)] + m[Idx(c.r0, c.g0, c.b1)] -
               m[Idx(c.r0, c.g0, c.b0)];
    case kBlue:
    default:
        return -m[Idx(c.r1, c.g1, c.b0)] + m[Idx(c.r1, c.g0, c.b0)] + m[Idx(c.r0, c.g1, c.b0)] -
               m[Idx(c.r0, c.g0, c.b0)];
    }
}

// The terms of the upper face with the axis coordinate replaced by `p`.
int64_t CColorQuantizer::Top(const ColorBox& c, Axis axis, int p, const int64_t* m)
{
    switch (axis) {
    case kRed:
        return m[Idx(p, c.g1, c.b1)] - m[Idx(p, c.g1, c.b0)] - m[Idx(p, c.g0, c.b1)] +
               m[Idx(p, c.g0, c.b0)];
    case kGreen:
        return m[Idx(c.r1, p, c.b1)] - m[Idx(c.r1, p, c.b0)] - m[Idx(c.r0, p, c.b1)] +
               m[Idx(c.r0, p, c.b0)];
    case kBlue:
    default:
        return m[Idx(c.r1, c.g1, p)] - m[Idx(c.r1, c.g0, p)] - m[Idx(c.r0, c.g1, p)] +
               m[Idx(c.r0, c.g0, p)];
    }
}

float CColorQuantizer::Variance(const ColorBox& box) const
{
    const float dr = static_cast<float>(Volume(box, MomentArray(kRedSum)));
    const float dg = static_cast<float>(Volume(box, MomentArray(kGreenSum)));
    const float db = static_cast<float>(Volume(box, MomentArray(kBlueSum)));
    const float xx = Volume(box, m_squareMoments.data());
    // The summed squared distance from the mean, not divided by the pixel count, so well-filled
    // boxes weigh more. Reds 10 and 20 alone give 500 - 30 x 30 / 2 = 50. The weight must not be
    // 0; Partition calls this only for boxes from a successful cut, whose halves both hold pixels.
    return xx - (dr * dr + dg * dg + db * db) / static_cast<float>(Volume(box, MomentArray(kWeight)));
}

float CColorQuantizer::Maximize(const ColorBox& box, Axis axis, int first, int last, int& cut,
                                const int64_t whole[4]) const
{
    int64_t base[4];
    for (int m = 0; m < 4; ++m)
        base[m] = Bottom(box, axis, MomentArray(m));
    float best = 0.0f;
    cut = -1;
    // The sum of squares is the same wherever the box is cut, so the largest value of this
    // expression means the smallest summed variance. Positions that leave one half without pixels
    // are skipped, which also avoids dividing by 0. If none qualifies, cut stays -1 and the result
    // 0.
    for (int i = first; i < last; ++i) {
        int64_t lower[4];
        for (int m = 0; m < 4; ++m)
            lower[m] = base[m] + Top(box, axis, i, MomentArray(m));
        if (lower[kWeight] == 0)
            continue;
        const int64_t upperWeight = whole[kWeight] - lower[kWeight];
        if (upperWeight == 0)
            continue;
        const float lr = static_cast<float>(lower[kRedSum]);
        const float lg = static_cast<float>(lower[kGreenSum]);
        const float lb = static_cast<float>(lower[kBlueSum]);
        float value = (lr * lr + lg * lg + lb * lb) / static_cast<float>(lower[kWeight]);
        const float ur = static_cast<float>(whole[kRedSum] - lower[kRedSum]);
        const float ug = static_cast<float>(whole[kGreenSum] - lower[kGreenSum]);
        const float ub = static_cast<float>(whole[kBlueSum] - lower[kBlueSum]);
        value += (ur * ur + ug * ug + ub * ub) / static_cast<float>(upperWeight);
        if (value > best) {
            best = value;
            cut = i;
        }
    }
    return best;
}

bool CColorQuantizer::Cut(ColorBox& a, ColorBox& b) const
{
    int64_t whole[4];
    for (int m = 0; m < 4; ++m)
        whole[m] = Volume(a, MomentArray(m));
    int cutR, cutG, cutB;
    const float maxR = Maximize(a, kRed, a.r0 + 1, a.r1, cutR, whole);
    const float maxG = Maximize(a, kGreen, a.g0 + 1, a.g1, cutG, whole);
    const float maxB = Maximize(a, kBlue, a.b0 + 1, a.b1, cutB, whole);

    Axis axis;
    if (maxR >= maxG && maxR >= maxB) {
        axis = kRed;
        // Testing red is enough: when no axis has a cut all three maxima are 0 and the tie lands
        // here. Green or blue is chosen only with a value above red's or the other's, hence above
        // 0 and with a valid cut.
        if (cutR < 0)
            return false;
    } else if (maxG >= maxR && maxG >= maxB) {
        axis = kGreen;
    } else {
        axis = kBlue;
    }

    // Copies the upper corner before the switch below lowers one of a's upper bounds to the cut.
    b.r1 = a.r1;
    b.g1 = a.g1;
    b.b1 = a.b1;
    switch (axis) {
    case kRed:
        // Both boxes share the cut value: it is a's inclusive upper bound and b's exclusive lower
        // one, so no cell is lost or counted twice.
        b.r0 = a.r1 = cutR;
        b.g0 = a.g0;
        b.b0 = a.b0;
        break;
    case kGreen:
        b.g0 = a.g1 = cutG;
        b.r0 = a.r0;
        b.b0 = a.b0;
        break;
    case kBlue:
        b.b0 = a.b1 = cutB;
        b.r0 = a.r0;
        b.g0 = a.g0;
        break;
    }
    a.volume = (a.r1 - a.r0) * (a.g1 - a.g0) * (a.b1 - a.b0);
    b.volume = (b.r1 - b.r0) * (b.g1 - b.g0) * (b.b1 - b.b0);
    return true;
}

void CColorQuantizer::Partition()
{
    if (m_stage == kCollecting)
        ComputeMoments();
    if (m_stage != kCumulated)
        return;

    ColorBox& first = m_boxes[0];
    first.r0 = first.g0 = first.b0 = 0;
    first.r1 = first.g1 = first.b1 = kS - 1;
    first.volume = (kS - 1) * (kS - 1) * (kS - 1);
    float variance[kMaxColors] = {};
    int next = 0;
    int count = m_colorCount;
    for (int i = 1; i < count; ++i) {
        if (Cut(m_boxes[next], m_boxes[i])) {
            // A box of a single cell cannot be cut, so a variance of 0 keeps it from being chosen.
            variance[next] = m_boxes[next].volume > 1 ? Variance(m_boxes[next]) : 0.0f;
            variance[i] = m_boxes[i].volume > 1 ? Variance(m_boxes[i]) : 0.0f;
        } else {
            variance[next] = 0.0f;
            // The loop's increment brings i back to the same slot, so another box is tried for it.
            // The variance of 0 set above stops the same box from being picked again.
            --i; // box i was not made
        }
        next = 0;
        float largest = variance[0];
        for (int k = 1; k <= i; ++k) {
            if (variance[k] > largest) {
                largest = variance[k];
                next = k;
            }
        }
        // No box is left to split, so the palette ends up smaller than requested, with boxes 0 to
        // i.
        if (largest <= 0.0f) {
            count = i + 1;
            break;
        }
    }
    m_colorCount = static_cast<int16_t>(count);
    // Only Variance reads the squares; the four integer sums are still needed for the mean
    // colours.
    Release(m_squareMoments);
    m_stage = kPartitioned;
}

void CColorQuantizer::Label(const ColorBox& box, uint8_t label)
{
    // Starts one above the lower bounds because they are exclusive. Blue cells lie side by side,
    // so each run is one memset.
    for (int r = box.r0 + 1; r <= box.r1; ++r)
        for (int g = box.g0 + 1; g <= box.g1; ++g)
            std::memset(&m_labels[Idx(r, g, box.b0 + 1)], label, size_t(box.b1 - box.b0));
}

std::vector<uint8_t> CColorQuantizer::BoxColors()
{
    if (m_stage < kPartitioned)
        Partition();
    // The boxes and moments are gone by this stage, so later calls return the stored colours.
    if (m_stage == kLabelled)
        return m_boxColors;
    try {
        m_boxColors.assign(size_t(3) * m_colorCount, 0);
        m_labels.assign(kCells, 0);
    } catch (const std::bad_alloc&) {
        AfxThrowMemoryException();
    }
    for (int k = 0; k < m_colorCount; ++k) {
        const ColorBox& box = m_boxes[k];
        Label(box, static_cast<uint8_t>(k));
        const int64_t w = Volume(box, MomentArray(kWeight));
        // A box without pixels stays black. Otherwise the integer division rounds down: values 254
        // and 255 average to 254.
        if (w != 0) {
            m_boxColors[3 * k] = static_cast<uint8_t>(Volume(box, MomentArray(kRedSum)) / w);
            m_boxColors[3 * k + 1] = static_cast<uint8_t>(Volume(box, MomentArray(kGreenSum)) / w);
            m_boxColors[3 * k + 2] = static_cast<uint8_t>(Volume(box, MomentArray(kBlueSum)) / w);
        }
    }
    Release(m_boxes);
    Release(m_moments);
    m_stage = kLabelled;
    return m_boxColors;
}

PaletteData* CColorQuantizer::MakePalette()
{
    // Must come before the allocation, since Partition may lower m_colorCount, which sizes the
    // block.
    const std::vector<uint8_t>& colors = BoxColors();
    // The block is 3 x count + 3 bytes: the count word, the entries and one spare byte.
    void* block = MemAlloc(3 * size_t(m_colorCount) + 3, 1);
    if (!block)
        AfxThrowMemoryException();
    const int16_t count = m_colorCount;
    std::memcpy(block, &count, sizeof count);
    PaletteData* palette = static_cast<PaletteData*>(block);
    std::memcpy(PaletteEntries(palette), colors.data(), colors.size());
    return palette;
}

void CColorQuantizer::MakePalettePlanes(uint8_t* red, uint8_t* green, uint8_t* blue, int16_t step)
{
    // The planes need room for the final colour count at this spacing; later entries are left
    // untouched.
    const std::vector<uint8_t> colors = BoxColors();
    for (int k = 0; k < m_colorCount; ++k) {
        red[std::ptrdiff_t(k) * step] = colors[3 * k];
        green[std::ptrdiff_t(k) * step] = colors[3 * k + 1];
        blue[std::ptrdiff_t(k) * step] = colors[3 * k + 2];
    }
}

void CColorQuantizer::MakePalettePlanes16(uint16_t* red, uint16_t* green, uint16_t* blue,
                                          int16_t step)
{
    const std::vector<uint8_t> colors = BoxColors();
    for (int k = 0; k < m_colorCount; ++k) {
        // Puts the 8-bit value in the high byte, so 255 becomes 65280 rather than 65535.
        red[std::ptrdiff_t(k) * step] = static_cast<uint16_t>(colors[3 * k] * 256);
        green[std::ptrdiff_t(k) * step] = static_cast<uint16_t>(colors[3 * k + 1] * 256);
        blue[std::ptrdiff_t(k) * step] = static_cast<uint16_t>(colors[3 * k + 2] * 256);
    }
}

void CColorQuantizer::MapIndices(const uint16_t* cellIndices, uint8_t* output, int32_t count) const
{
    for (int32_t k = 0; k < count; ++k) {
        const uint16_t index = cellIndices[k];
        // Before labelling, or for an index outside the grid, the result is entry 0.
        output[k] = !m_labels.empty() && index < kCells ? m_labels[index] : 0;
    }
}

int32_t CColorQuantizer::MapPixels(const uint8_t* red, const uint8_t* green, const uint8_t* blue,
                                   int16_t step, uint8_t* output, int32_t count) const
{
    for (int32_t k = 0; k < count; ++k) {
        const std::ptrdiff_t at = std::ptrdiff_t(k) * step;
        // The boxes together cover every cell a colour can fall into, so colours never passed to
        // AddPixels also get an entry: that of their box, not necessarily the nearest colour.
        output[k] = m_labels.empty() ? 0 : m_labels[CellIndex(red[at], green[at], blue[at])];
    }
    return count;
}
