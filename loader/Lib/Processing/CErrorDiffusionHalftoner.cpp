/*
 * Turns each band into 1-bit rows or palette indices by error diffusion. Both reductions load the
 * band's samples into a 16-bit work buffer, add the error carried over from the band above, then
 * walk the pixels row by row from left to right, choosing an output and passing the difference on
 * to pixels not yet visited. Error that falls below the band lands in the carry buffer for the
 * next one, so the bands of a picture must go through the same object from top to bottom.
 */
#include "CErrorDiffusionHalftoner.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "BandPixels.h"
#include "Win32/CMemoryException.h"

CErrorDiffusionHalftoner::CErrorDiffusionHalftoner(int32_t levels, int mode)
    : m_levels(levels), m_maximum(levels - 1), m_threshold((levels - 1) / 2.0)
{
    // Rows above the current one and the pixels left of and at the current one weigh 0.
    switch (mode) {
    // Row m_rowsBelow, column m_halfWidth of the kernel stands for the current pixel, here [1][1],
    // so 7 goes to the right neighbour and 3, 5, 1 to the row below.
    case 100:
        m_halfWidth = m_rowsBelow = 1;
        m_kernel[1][2] = 7;
        m_kernel[2][0] = 3;
        m_kernel[2][1] = 5;
        m_kernel[2][2] = 1;
        break;
    case 101: {
        m_halfWidth = m_rowsBelow = 2;
        const uint8_t k[3][5] = {{0, 0, 0, 7, 5}, {3, 5, 7, 5, 3}, {1, 3, 5, 3, 1}};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 5; ++c)
                m_kernel[2 + r][c] = k[r][c];
        break;
    }
    case 102: {
        m_halfWidth = m_rowsBelow = 2;
        const uint8_t k[3][5] = {{0, 0, 0, 8, 4}, {2, 4, 8, 4, 2}, {1, 2, 4, 2, 1}};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 5; ++c)
                m_kernel[2 + r][c] = k[r][c];
        break;
    }
    default:
        break;
    }
    // The sum divides the shares: 16, 48 and 42 for modes 100, 101 and 102. It stays 0 for another
    // mode, and both reductions then leave the band as it is.
    for (auto& row : m_kernel)
        for (uint8_t w : row)
            m_weightSum += w;
}

void CErrorDiffusionHalftoner::BuildErrorTable()
{
    // The kernel is fixed after construction, so a filled table stays valid across pictures.
    if (!m_errorTable.empty() || m_weightSum == 0)
        return;
    const int cells = (2 * m_halfWidth + 1) * (m_rowsBelow + 1);
    m_errorTable.resize(size_t(256) * cells);
    for (int e = 0; e < 256; ++e) {
        uint8_t* row = &m_errorTable[size_t(e) * cells];
        int k = 0;
        // The division rounds down, so a little error can be lost: in mode 100, e = 100 gives 43,
        // 18, 31 and 6, which add up to 98.
        for (int j = 0; j <= m_rowsBelow; ++j)
            for (int c = -m_halfWidth; c <= m_halfWidth; ++c)
                row[k++] = static_cast<uint8_t>(Weight(j, c) * e / m_weightSum);
    }
}

void CErrorDiffusionHalftoner::PrepareBuffers(const CImageBuffer* band, int channels)
{
    const int32_t width = band->Region().Width(), height = band->Region().Height();
    try {
        if (band->Region().rect.top == 0 || width != m_width || channels != m_channels) {
            // A new picture (or a band of another shape, which cannot continue the last one).
            m_carry.assign(size_t(m_rowsBelow) * width * channels, 0);
            m_work.clear();
            m_width = width;
            m_channels = channels;
            m_height = 0;
        }
        // A shorter band reuses the first rows of a taller buffer. Old values may still be there,
        // so the callers overwrite each row they use before adding to it.
        if (height > m_height || m_work.empty()) {
            m_work.assign(size_t(std::max(height, 1)) * width * channels, 0);
            m_height = std::max(height, 1);
        }
        BuildErrorTable();
    } catch (const std::bad_alloc&) {
        AfxThrowMemoryException();
    }
}

void CErrorDiffusionHalftoner::TakeCarry(int32_t width, int32_t height, int channels)
{
    // Carry row k belongs to the k-th row after the previous band: the first rows go into this
    // band; rows past a band shorter than the kernel move up for the next band.
    const size_t row = size_t(width) * channels;
    const int32_t taken = std::min(m_rowsBelow, height);
    for (size_t k = 0; k < size_t(taken) * row; ++k)
        m_work[k] = static_cast<int16_t>(m_work[k] + m_carry[k]);
    // Rows move in place, so k must rise: row k + height is read before it is overwritten. With
    // two kernel rows below and a band of one row, carry row 0 goes into the band, row 1 becomes
    // row 0, and row 1 is cleared.
    for (int32_t k = 0; k < m_rowsBelow; ++k) {
        int16_t* to = &m_carry[size_t(k) * row];
        if (k + height < m_rowsBelow)
            std::copy_n(&m_carry[size_t(k + height) * row], row, to);
        else
            std::fill_n(to, row, int16_t(0));
    }
}

template <bool kTable>
void CErrorDiffusionHalftoner::Distribute(int e, int32_t i, int32_t x, int channel, int channels)
{
    const int32_t width = m_width, height = m_height;
    const int c0 = x < m_halfWidth ? 0 : -m_halfWidth;
    // Shares past the last column are dropped, not given to other pixels: at width 10 and x = 8, c
    // stops at 1.
    const int c1 = std::min<int32_t>(m_halfWidth, width - 1 - x);
    const int cells = (2 * m_halfWidth + 1) * (m_rowsBelow + 1);
    const int magnitude = std::min(std::abs(e), 255);
    const uint8_t* shares = kTable ? &m_errorTable[size_t(magnitude) * cells] : nullptr;
    for (int j = 0; j <= m_rowsBelow; ++j) {
        // Carry row 0 is the first row after the band: with height 4, i = 3 and j = 2 reach carry
        // row 1. This relies on m_height being the height of the band in hand.
        int16_t* row = i + j < height
                           ? &m_work[(size_t(i + j) * width) * channels]
                           : &m_carry[(size_t(i + j - height) * width) * channels];
        for (int c = c0; c <= c1; ++c) {
            const int w = Weight(j, c);
            if (w == 0)
                continue;
            int share;
            // The table holds shares of the magnitude and the sign is put back afterwards. That
            // matches the direct division, which also truncates towards zero: in mode 100, -100 x
            // 7 / 16 gives -43 both ways.
            if constexpr (kTable) {
                share = shares[j * (2 * m_halfWidth + 1) + (c + m_halfWidth)];
                if (e <= 0)
                    share = -share;
            } else {
                share = e * w / m_weightSum;
            }
            int16_t& value = row[size_t(x + c) * channels + channel];
            value = static_cast<int16_t>(value + share);
        }
    }
}

void CErrorDiffusionHalftoner::ReduceToBilevel(CImageBuffer* band, int32_t rowBytes)
{
    const PixelFormat format = band->Format();
    const BandPixels pixels{format};
    if (!pixels.Supported() || m_weightSum == 0)
        return;
    const int32_t width = band->Region().Width(), height = band->Region().Height();
    // An empty band changes only its format; the carry stays ready for the next band.
    if (width <= 0 || height <= 0) {
        SetOutputFormat(band, 1, rowBytes);
        return;
    }
    PrepareBuffers(band, 1);
    const int32_t carried = m_height; // rows of the buffers' layout (the band's own or taller)
    m_height = height;                // this band's rows come first in the work buffer
    uint8_t* data = band->GetData();
    // The whole band is read before any output is written, because the output goes over the same
    // bytes.
    for (int32_t i = 0; i < height; ++i) {
        const uint8_t* src = data + size_t(i) * format.rowBytes;
        int16_t* work = &m_work[size_t(i) * width];
        for (int32_t x = 0; x < width; ++x, src += format.pixelStep)
            work[x] = pixels.Gray(src);
    }
    // This has to follow the loading, which would overwrite the added error, and come before the
    // first Distribute, which refills the carry rows cleared here.
    TakeCarry(width, height, 1);

    const int16_t outputThreshold = static_cast<int16_t>(m_levels / 2);
    for (int32_t i = 0; i < height; ++i) {
        uint8_t* out = data + size_t(i) * rowBytes;
        for (int32_t x = 0; x < width; ++x) {
            const int v = m_work[size_t(i) * width + x];
            // With 256 levels the limit is 127.5: a value of 127 becomes 0 and passes on +127,
            // while 128 becomes 255 and passes on -127.
            const int output = v <= m_threshold ? 0 : static_cast<int>(m_maximum);
            Distribute<true>(v - output, i, x, 0, 1);
            PutBit(out, x, output >= outputThreshold);
        }
    }
    // PrepareBuffers compares the next band's height with the rows m_work was made for, so that
    // number is put back.
    m_height = carried;
    SetOutputFormat(band, 1, rowBytes);
}

void CErrorDiffusionHalftoner::ReduceToPalette(CImageBuffer* band, int32_t rowBytes,
                                               const uint8_t* inverseMap, const PaletteData* palette)
{
    const PixelFormat format = band->Format();
    const BandPixels pixels{format};
    if (!pixels.Supported() || m_weightSum == 0 || !inverseMap || !palette)
        return;
    const int32_t width = band->Region().Width(), height = band->Region().Height();
    if (width <= 0 || height <= 0) {
        SetOutputFormat(band, 5, rowBytes);
        return;
    }
    PrepareBuffers(band, 3);
    const int32_t carried = m_height;
    m_height = height;
    uint8_t* data = band->GetData();
    for (int32_t i = 0; i < height; ++i) {
        const uint8_t* src = data + size_t(i) * format.rowBytes;
        int16_t* work = &m_work[size_t(i) * width * 3];
        for (int32_t x = 0; x < width; ++x, src += format.pixelStep) {
            uint8_t rgb[3];
            pixels.Rgb(src, rgb);
            work[3 * x] = rgb[0];
            work[3 * x + 1] = rgb[1];
            work[3 * x + 2] = rgb[2];
        }
    }
    TakeCarry(width, height, 3);

    const int count = PaletteCount(palette);
    const uint8_t* entries = PaletteEntries(palette);
    for (int32_t i = 0; i < height; ++i) {
        uint8_t* out = data + size_t(i) * rowBytes;
        for (int32_t x = 0; x < width; ++x) {
            const int16_t* v = &m_work[(size_t(i) * width + x) * 3];
            // Clamping comes before the error is taken, so an overshoot is not passed on: 270
            // against a palette value of 240 gives an error of 15, not 30.
            const int r = std::clamp<int>(v[0], 0, 255), g = std::clamp<int>(v[1], 0, 255),
                      b = std::clamp<int>(v[2], 0, 255);
            // The top four bits of each channel form the index: 200, 100, 50 give 12 x 256 + 6 x
            // 16 + 3 = 3171.
            const uint8_t p = inverseMap[(r >> 4) * 256 + (g >> 4) * 16 + (b >> 4)];
            // An index past the palette's end has no colour to compare with, so it is written out
            // but spreads no error.
            const uint8_t* entry = p < count ? entries + 3 * p : nullptr;
            Distribute<false>(r - (entry ? entry[0] : r), i, x, 0, 3);
            Distribute<false>(g - (entry ? entry[1] : g), i, x, 1, 3);
            Distribute<false>(b - (entry ? entry[2] : b), i, x, 2, 3);
            out[x] = p;
        }
    }
    m_height = carried;
    SetOutputFormat(band, 5, rowBytes);
}
