/*
 * Maps bands of a destination picture to the source bands they are drawn from, leaving the pixel
 * work to the scaler class CreateScaler picks. Init sets the sizes and calls the virtual Reset for
 * the margins. GetSourceSpan then sizes the source tile, and SetTileSizes must come before
 * MapRect, because with the zero tiles Init leaves the position would not move.
 */
#include "Image/CScaler.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Image/CAverageScaler.h"
#include "Image/CFilterScaler.h"
#include "Image/CNearestScaler.h"

int64_t ToFixed32(double v)
{
    int64_t i = int64_t(std::trunc(v));
    // The whole part goes below a negative v so that the fraction is added upward: -0.25 gives i =
    // -1 and a fraction of 0.75 x 2^32.
    if (v < 0)
        i -= 1;
    const int64_t fraction = int64_t(std::trunc((v - double(i)) * 4294967296.0 + 0.5));
    return i * 4294967296LL + fraction;
}

CScaler::~CScaler() = default;

void CScaler::Init(const short srcSize[2], const short dstSize[2])
{
    m_srcSize[0] = srcSize[0];
    m_srcSize[1] = srcSize[1];
    m_dstSize[0] = dstSize[0];
    m_dstSize[1] = dstSize[1];
    m_srcTile[0] = m_srcTile[1] = m_dstTile[0] = m_dstTile[1] = 0;
    m_pos[0] = m_pos[1] = 0;
    m_bDone = 0;
    Reset();
}

void CScaler::Reset() { m_margin[0] = m_margin[1] = m_margin[2] = m_margin[3] = 0; }

void CScaler::GetSourceSpan(short out[2], const short dstTile[2]) const
{
    // The 2 makes up for fractions lost here and in MapRect's start: 100 source rows, 30
    // destination rows and a tile of 10 give 33 + 2 = 35 without margins.
    out[0] = short(int64_t(m_srcSize[0]) * dstTile[0] / m_dstSize[0] + 2 + m_margin[1] + m_margin[3]);
    out[1] = short(int64_t(m_srcSize[1]) * dstTile[1] / m_dstSize[1] + 2 + m_margin[0] + m_margin[2]);
}

void CScaler::SetTileSizes(const short srcTile[2], const short dstTile[2])
{
    m_srcTile[0] = srcTile[0];
    m_srcTile[1] = srcTile[1];
    m_dstTile[0] = dstTile[0];
    m_dstTile[1] = dstTile[1];
}

void CScaler::MapRect(BandRegion& srcBand, BandRegion& dstBand)
{
    const int r = m_pos[0], c = m_pos[1];
    dstBand.rect = ImageRect{c, r, c + m_dstTile[1], r + m_dstTile[0]};
    const int left = int(int64_t(m_srcSize[1]) * c / m_dstSize[1]) - m_margin[0];
    const int top = int(int64_t(m_srcSize[0]) * r / m_dstSize[0]) - m_margin[1];
    srcBand.rect = ImageRect{left, top, left + m_srcTile[1], top + m_srcTile[0]};

    int nc = c + m_dstTile[1], nr = r;
    if (nc >= m_dstSize[1]) {
        nc = 0;
        nr = r + m_dstTile[0];
        // The flag goes up while the last band is being handed out, so the caller still resamples
        // that band before testing IsDone.
        if (nr >= m_dstSize[0]) {
            nr = m_dstSize[0];
            m_bDone = 1;
        }
    }
    m_pos[0] = short(nr);
    m_pos[1] = short(nc);
}

CScaler::Walk CScaler::StartWalk(const ImageRect& src, const ImageRect& dst, bool bandRelative) const
{
    const double sr = m_srcSize[0], sc = m_srcSize[1], dr = m_dstSize[0], dc = m_dstSize[1];
    double xs = sc * dst.left / dc, ys = sr * dst.top / dr;
    if (bandRelative) {
        xs -= src.left;
        ys -= src.top;
    }
    return Walk{ToFixed32(xs), ToFixed32(ys), ToFixed32(sc / dc), ToFixed32(sr / dr)};
}

int CScaler::Planes(int type)
{
    switch (type) {
    case 7: return 3;
    case 8: return 4;
    case 6: return 0;
    default: return 1;
    }
}

CScaler* CreateScaler(int method)
{
    switch (method) {
    case 1: return new (std::nothrow) CFilterScaler;
    case 2: return new (std::nothrow) CAverageScaler;
    case 3: return new (std::nothrow) CNearestScaler;
    default: return nullptr;
    }
}
