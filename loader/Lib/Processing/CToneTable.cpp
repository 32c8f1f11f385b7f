/*
 * Converts ink samples to red, green and blue with integer tables, and maps samples through four
 * per-channel tables. SetRange builds the level and reciprocal tables that the conversions share;
 * a conversion that finds equal bounds first builds the default range. The channel tables are
 * separate state: they feed the indexed conversion and the channel mapping, so they must be filled
 * before either is used.
 */
#include "CToneTable.h"

#include <cstring>

void CToneTable::SetRange(int16_t lo, int16_t hi)
{
    const uint16_t n = static_cast<uint16_t>(hi - lo);
    // With lo < hi the 16-bit difference is exact, so a wide range cannot wrap into a small n.
    // Keeping n below 256 bounds the table index and keeps i * 16711680 plus the rounding term
    // within 32 bits.
    if (lo < hi && n < 256) {
        const uint32_t n2 = uint32_t(n) * n;
        // Entry i is i * 255 / n^2 in 16.16 fixed point, rounded; 16711680 is 255 * 65536. For
        // 25..225, n is 200 and entry 200 is 3342356000 / 40000 = 83558.
        for (uint32_t i = 0; i <= n; ++i)
            m_reciprocal[i] = (i * 16711680u + (n2 >> 1)) / n2;
        for (int v = 0; v < 256; ++v) {
            // The level is the paper left uncovered, n for no ink down to 0 for full ink. The
            // clamp also keeps it a valid index into the reciprocal table.
            const int16_t d = static_cast<int16_t>(hi - v);
            m_level[v] = static_cast<uint8_t>(d < 0 ? 0 : d > n ? n : d);
        }
    }
    m_lo = lo;
    m_hi = hi;
}

void CToneTable::Convert(int32_t width, int32_t rows, const uint8_t* src, int32_t srcPixelStep,
                         int32_t srcSampleStep, int32_t srcRowBytes, uint8_t* dst, int32_t dstPixelBytes,
                         int32_t dstRowBytes, bool indexed)
{
    // Bounds start equal, so this catches a table never given a range; setting equal bounds later
    // also brings the default back here.
    if (m_lo == m_hi)
        SetDefaultRange();
    if (dstPixelBytes != 3 && dstPixelBytes != 4)
        return;
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* s = src + std::ptrdiff_t(r) * srcRowBytes;
        // Four-byte pixels start one byte in, so the three writes below leave the leading byte
        // untouched.
        uint8_t* d = dst + std::ptrdiff_t(r) * dstRowBytes + (dstPixelBytes - 3);
        for (int32_t x = 0; x < width; ++x, s += srcPixelStep, d += dstPixelBytes) {
            uint8_t c, m, y, k;
            if (indexed) {
                c = m_channel[0][s[0]];
                m = m_channel[1][s[0]];
                y = m_channel[2][s[0]];
                k = m_channel[3][s[0]];
            } else {
                c = s[0];
                m = s[srcSampleStep];
                y = s[2 * srcSampleStep];
                k = s[3 * srcSampleStep];
            }
            // The black level is folded in once per pixel and shared by all three colours. In the
            // default range, cyan 75 has level 150 and black 125 level 100, so f is 41779 and red
            // is (150 * 41779 + 32768) >> 16 = 96.
            const uint32_t f = m_reciprocal[m_level[k]];
            d[0] = static_cast<uint8_t>((m_level[c] * f + 32768u) >> 16);
            d[1] = static_cast<uint8_t>((m_level[m] * f + 32768u) >> 16);
            d[2] = static_cast<uint8_t>((m_level[y] * f + 32768u) >> 16);
        }
    }
}

void CToneTable::Cmyk4ToRgb(int32_t width, int32_t rows, const uint8_t* src, int16_t srcPixelStep,
                            int32_t srcRowBytes, uint8_t* dst, int16_t dstPixelBytes, int32_t dstRowBytes)
{
    Convert(width, rows, src, srcPixelStep, 1, srcRowBytes, dst, dstPixelBytes, dstRowBytes, false);
}

void CToneTable::Cmyk4ToRgbPlanes(int32_t width, int32_t rows, const uint8_t* src, int16_t srcPixelStep,
                                  int32_t srcRowBytes, uint8_t* red, uint8_t* green, uint8_t* blue,
                                  int32_t planeRowBytes)
{
    // The planar loop does not go through Convert, so it needs its own range check.
    if (m_lo == m_hi)
        SetDefaultRange();
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* s = src + std::ptrdiff_t(r) * srcRowBytes;
        const std::ptrdiff_t o = std::ptrdiff_t(r) * planeRowBytes;
        for (int32_t x = 0; x < width; ++x, s += srcPixelStep) {
            const uint32_t f = m_reciprocal[m_level[s[3]]];
            red[o + x] = static_cast<uint8_t>((m_level[s[0]] * f + 32768u) >> 16);
            green[o + x] = static_cast<uint8_t>((m_level[s[1]] * f + 32768u) >> 16);
            blue[o + x] = static_cast<uint8_t>((m_level[s[2]] * f + 32768u) >> 16);
        }
    }
}

void CToneTable::ConvertCmykBand(const CImageBuffer* band, uint8_t* dst, int16_t dstPixelBytes,
                                 int32_t dstRowBytes)
{
    const PixelFormat& f = band->Format();
    Convert(band->Region().Width(), band->Region().Height(), band->GetData(), f.pixelStep, f.sampleStep,
            f.rowBytes, dst, dstPixelBytes, dstRowBytes, false);
}

void CToneTable::ConvertIndexedBand(const CImageBuffer* band, uint8_t* dst, int16_t dstPixelBytes,
                                    int32_t dstRowBytes)
{
    const PixelFormat& f = band->Format();
    Convert(band->Region().Width(), band->Region().Height(), band->GetData(), f.pixelStep, f.sampleStep,
            f.rowBytes, dst, dstPixelBytes, dstRowBytes, true);
}

void CToneTable::SetChannelTable(const uint8_t table[256], int16_t channel)
{
    // The table is copied, so the caller need not keep it; a channel outside 0..3 is ignored.
    if (channel >= 0 && channel < 4)
        std::memcpy(m_channel[channel], table, 256);
}

void CToneTable::InitChannelTables()
{
    // With these tables an indexed byte v becomes equal red, green and blue, since its three inks
    // match.
    for (int v = 0; v < 256; ++v) {
        m_channel[0][v] = m_channel[1][v] = m_channel[2][v] = static_cast<uint8_t>(v);
        m_channel[3][v] = 0;
    }
}

int CToneTable::ChannelCount(int32_t pixelType)
{
    if (pixelType >= 1 && pixelType <= 5)
        return 1;
    if (pixelType == 6 || pixelType == 7)
        return 3;
    if (pixelType == 8 || pixelType == 9)
        return 4;
    return 0;
}

void CToneTable::Channels(const CImageBuffer* src, CImageBuffer* dst, bool sameChannel) const
{
    const PixelFormat& sf = src->Format();
    const PixelFormat& df = dst->Format();
    const int channels = ChannelCount(df.type);
    const int srcChannels = ChannelCount(sf.type);
    const int32_t width = dst->Region().Width(), rows = dst->Region().Height();
    // Channels run from last to first because expansion reads sample 0 for each of them; if both
    // arguments are the same buffer, that sample is overwritten last.
    for (int ch = channels - 1; ch >= 0; --ch) {
        const int from = sameChannel ? ch : 0;
        // A channel the source lacks keeps its old destination bytes: mapping three channels to
        // four leaves the fourth alone.
        if (from >= srcChannels)
            continue;
        for (int32_t r = 0; r < rows; ++r) {
            const uint8_t* s = src->GetData() + std::ptrdiff_t(r) * sf.rowBytes + from * sf.sampleStep;
            uint8_t* d = dst->GetData() + std::ptrdiff_t(r) * df.rowBytes + ch * df.sampleStep;
            for (int32_t x = 0; x < width; ++x, s += sf.pixelStep, d += df.pixelStep)
                *d = m_channel[ch][*s];
        }
    }
}

void CToneTable::ExpandChannels(const CImageBuffer* src, CImageBuffer* dst) const
{
    Channels(src, dst, false);
}

void CToneTable::MapChannels(const CImageBuffer* src, CImageBuffer* dst) const
{
    Channels(src, dst, true);
}
