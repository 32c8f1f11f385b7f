#include "CRotator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "Fixed64.h"
#include "GeometryConstants.h"
#include "Image/CImageException.h"
#include "Image/MemBlock.h"
#include "Win32/CMemoryException.h"

namespace {

constexpr double kEighth = 0.785398163375;       // pi / 4 with the stored pi
constexpr double kThreeEighths = 2.356194490125; // 3 pi / 4
constexpr double kFiveEighths = 3.926990816875;  // 5 pi / 4
constexpr double kSevenEighths = 5.4977871436250005;
constexpr double kQuarterTurn = 1.57079632675;
constexpr double kThreeQuarterTurns = 4.71238898025;

} // namespace

void CRotator::ReduceAngle(double angle, int& quarter, double& residual)
{
    if (!std::isfinite(angle))
        angle = 0.0;
    angle = std::fmod(angle, kGeomTwoPi); // the same value the repeated steps reach
    while (angle <= 0.0)
        angle += kGeomTwoPi;
    while (angle >= kGeomTwoPi)
        angle -= kGeomTwoPi;
    if (angle > kEighth && angle < kThreeEighths) {
        quarter = 1;
        residual = angle - kQuarterTurn;
    } else if (angle >= kThreeEighths && angle <= kFiveEighths) {
        quarter = 2;
        residual = angle - kGeomPi;
    } else if (angle > kFiveEighths && angle < kSevenEighths) {
        quarter = 3;
        residual = angle - kThreeQuarterTurns;
    } else if (angle >= kSevenEighths) {
        quarter = 0;
        residual = angle - kGeomTwoPi;
    } else {
        quarter = 0;
        residual = angle;
    }
}

LogRect QuarterTurnRect(const LogRect& r, const IntRect& frame, int quarter, bool forward)
{
    const double fl = frame.left, ft = frame.top;
    const double W = double(frame.right) - frame.left, H = double(frame.bottom) - frame.top;
    const double w = r.right - r.left, h = r.bottom - r.top;
    LogRect o = r;
    switch (quarter) {
    case 2:
        o.left = fl + W - r.right;
        o.top = ft + H - r.bottom;
        o.right = o.left + w;
        o.bottom = o.top + h;
        break;
    case 1:
        if (forward) {
            o.left = fl + r.top;
            o.top = ft + W - r.right;
        } else {
            o.left = fl + W - r.bottom;
            o.top = ft + r.left;
        }
        o.right = o.left + h;
        o.bottom = o.top + w;
        break;
    case 3:
        if (forward) {
            o.left = fl + H - r.bottom;
            o.top = ft + r.left;
        } else {
            o.left = fl + r.top;
            o.top = ft + H - r.right;
        }
        o.right = o.left + h;
        o.bottom = o.top + w;
        break;
    default:
        break;
    }
    return o;
}

IntRect QuarterTurnRect(const IntRect& r, const IntRect& frame, int quarter, bool forward)
{
    // Integer rectangles stay exact: each result is rounded to the nearest integer (the
    // plain +0.5-and-truncate would move negative coordinates, common at the picture's top
    // and left edges, by one).
    const LogRect o = QuarterTurnRect(LogRect(r.left, r.top, r.right, r.bottom), frame, quarter, forward);
    return IntRect(static_cast<int32_t>(std::floor(o.left + 0.5)), static_cast<int32_t>(std::floor(o.top + 0.5)),
                   static_cast<int32_t>(std::floor(o.right + 0.5)), static_cast<int32_t>(std::floor(o.bottom + 0.5)));
}

void GetRotatedBounds(const IntRect& source, double angle, IntRect& out)
{
    int quarter;
    double residual;
    CRotator::ReduceAngle(angle, quarter, residual);
    AffineTransform t;
    t.Rotate(-residual);
    const LogRect turned = QuarterTurnRect(LogRect(source.left, source.top, source.right, source.bottom),
                                           source, quarter, true);
    const LogRect box = t.MappedRect(turned);
    out = IntRect(0, 0, static_cast<int32_t>(std::ceil(box.right - box.left)),
                  static_cast<int32_t>(std::ceil(box.bottom - box.top)));
}

CRotator::CRotator(const IntRect& sourceBounds, double angle) : m_sourceBounds(sourceBounds)
{
    double residual;
    ReduceAngle(angle, m_quarter, residual);
    const double t = std::tan(residual / 2.0);
    m_shearT = t;
    m_shearS = (t * 2.0) / (t * t + 1.0);
    m_forward.Rotate(-residual);
    m_inverse.Rotate(-residual);
    const LogRect turned = QuarterTurnRect(
        LogRect(sourceBounds.left, sourceBounds.top, sourceBounds.right, sourceBounds.bottom),
        sourceBounds, m_quarter, true);
    const LogRect box = m_forward.MappedRect(turned);
    m_destExtent = LogRect(0, 0, box.right - box.left, box.bottom - box.top);
    m_destRect = IntRect(0, 0, static_cast<int32_t>(std::ceil(m_destExtent.right)),
                         static_cast<int32_t>(std::ceil(m_destExtent.bottom)));
    m_forward.Translate(-box.left, -box.top);
    m_inverse.Translate(-box.left, -box.top);
    m_inverse.Invert();
}

CRotator::~CRotator()
{
    FreeBuffer();
}

void CRotator::FreeBuffer()
{
    std::vector<uint8_t>().swap(m_blend);
}

LogRect CRotator::SourceRectForDest(const IntRect& destTile) const
{
    LogRect needed = m_inverse.MappedRect(LogRect(destTile.left, destTile.top, destTile.right, destTile.bottom));
    needed.Inset(-3.0, -3.0);
    return QuarterTurnRect(needed, m_sourceBounds, m_quarter, false);
}

void CRotator::GetDestRectRounded(const IntRect& destTile, IntRect& out) const
{
    const LogRect needed = SourceRectForDest(destTile);
    out = IntRect(static_cast<int32_t>(std::floor(needed.left)), static_cast<int32_t>(std::floor(needed.top)),
                  static_cast<int32_t>(std::ceil(needed.right)), static_cast<int32_t>(std::ceil(needed.bottom)));
}

void CRotator::GetDestRect(const IntRect& destTile, IntRect& out) const
{
    const LogRect needed = SourceRectForDest(destTile);
    const double width = needed.right - needed.left, height = needed.bottom - needed.top;
    if (m_quarter == 1 || m_quarter == 3) {
        const int32_t side = static_cast<int32_t>(std::ceil(std::max(width, height))) + 1;
        out = IntRect(0, 0, side, side);
    } else {
        out = IntRect(0, 0, static_cast<int32_t>(std::ceil(width)) + 1,
                      static_cast<int32_t>(std::ceil(height)) + 1);
    }
}

void CRotator::BuildBlendTable()
{
    if (!m_blend.empty())
        return;
    try {
        m_blend.resize(65536);
    } catch (const std::bad_alloc&) {
        AfxThrowMemoryException();
    }
    // Entry [i][j] = i x j / 256 rounded half up: row i takes the fraction i / 256 of a value.
    for (int i = 0; i < 256; ++i)
        for (int j = 0; j < 256; ++j)
            m_blend[i * 256 + j] = static_cast<uint8_t>((2 * i * j + 256) / 512);
}

bool CRotator::PrepareSourceTile(Work& w) const
{
    const IntRect& r = w.region;
    const IntRect& b = m_sourceBounds;
    const bool overlap = b.top < r.bottom && b.left < r.right && r.top < b.bottom && r.left < b.right;
    for (int32_t y = r.top; y < r.bottom; ++y) {
        uint8_t* row = w.data + std::ptrdiff_t(y - r.top) * w.rowBytes;
        const bool wholeRow = !overlap || y < b.top || y >= b.bottom;
        for (int32_t x = r.left; x < r.right; ++x) {
            if (wholeRow || x < b.left || x >= b.right) {
                uint8_t* px = row + std::ptrdiff_t(x - r.left) * w.pixelStep;
                for (int s = 0; s < w.samples; ++s)
                    px[s * w.sampleStep] = 255;
            }
        }
    }
    return overlap;
}

void CRotator::ShearLine(uint8_t* line, std::ptrdiff_t stride, int32_t count, int32_t outCount,
                         int32_t whole, uint32_t fraction) const
{
    auto p = [&](int32_t x) -> uint8_t& { return line[x * stride]; };
    if (fraction == 0) {
        // A whole-pixel move is a plain copy.
        const int32_t n = whole;
        const int32_t last = std::min<int64_t>(count, int64_t(outCount) - n) - 1;
        if (n >= 0) {
            for (int32_t x = last; x >= 0; --x)
                p(x + n) = p(x);
        } else {
            for (int32_t x = -n; x <= last; ++x)
                p(x + n) = p(x);
        }
        return;
    }
    // Output column x + n, n = whole + 1, takes the fraction f of p(x) and 1 - f of p(x + 1):
    // p(x) - T[p(x)] + T[p(x + 1)] with the weight row of 1 - f. Both directions use the
    // same sum, so a line's samples do not depend on the sign of its position (which, with
    // the whole part, depends on the tile). A sample past the line's end adds nothing.
    const int32_t n = whole + 1;
    const uint8_t* table = &m_blend[size_t((0xFFFFFFFFu - fraction) >> 24) * 256];
    if (n >= 0) {
        // Right to left: the output lies at or right of its inputs.
        const int64_t m = int64_t(outCount) - n;
        if (m < 0)
            return;
        const int32_t start = static_cast<int32_t>(std::min<int64_t>(m, count));
        uint8_t leftover = m < count ? table[p(int32_t(m))] : 0;
        for (int32_t x = start - 1; x >= 0; --x) {
            const uint8_t v = p(x), part = table[v];
            p(x + n) = static_cast<uint8_t>(v - part + leftover);
            leftover = part;
        }
        if (n > 0 && n < outCount)
            p(n - 1) = leftover;
    } else {
        // Left to right: the output lies left of its inputs.
        if (int64_t(-n) >= count)
            return;
        const int32_t end = static_cast<int32_t>(std::min<int64_t>(count, int64_t(outCount) - n));
        uint8_t kept = static_cast<uint8_t>(p(-n) - table[p(-n)]);
        for (int32_t x = -n; x < end; ++x) {
            const uint8_t next = x + 1 < count ? p(x + 1) : 0, part = table[next];
            p(x + n) = static_cast<uint8_t>(kept + part);
            kept = static_cast<uint8_t>(next - part);
        }
    }
}

void CRotator::ShearRows(Work& w, Fixed64 c, Fixed64 step, int32_t outWidth)
{
    const int32_t width = w.region.right - w.region.left, height = w.region.bottom - w.region.top;
    for (int32_t y = 0; y < height; ++y, c += step) {
        uint8_t* row = w.data + std::ptrdiff_t(y) * w.rowBytes;
        for (int s = 0; s < w.samples; ++s)
            ShearLine(row + s * w.sampleStep, w.pixelStep, width, outWidth, c.whole, c.fraction);
    }
}

void CRotator::ShearColumns(Work& w, Fixed64 c, Fixed64 step, int32_t outHeight)
{
    const int32_t width = w.region.right - w.region.left, height = w.region.bottom - w.region.top;
    for (int32_t x = 0; x < width; ++x, c += step) {
        uint8_t* column = w.data + std::ptrdiff_t(x) * w.pixelStep;
        for (int s = 0; s < w.samples; ++s)
            ShearLine(column + s * w.sampleStep, w.rowBytes, height, outHeight, c.whole, c.fraction);
    }
}

void CRotator::TurnTileQuarter(Work& w, int32_t n, bool clockwise, int32_t tileW, int32_t tileH)
{
    for (int s = 0; s < w.samples; ++s) {
        auto at = [&](int32_t x, int32_t y) -> uint8_t& {
            return w.data[std::ptrdiff_t(y) * w.rowBytes + std::ptrdiff_t(x) * w.pixelStep + s * w.sampleStep];
        };
        for (int32_t ring = 0; ring < n / 2; ++ring) {
            const int32_t last = n - 1 - ring;
            for (int32_t i = ring; i < last; ++i) {
                const int32_t j = n - 1 - i;
                // The four samples that move into each other's places.
                uint8_t& a = at(i, ring);
                uint8_t& b = at(last, i);
                uint8_t& c = at(j, last);
                uint8_t& d = at(ring, j);
                const uint8_t keep = a;
                if (clockwise) {
                    // (x, y) goes to (n - 1 - y, x): d -> a -> b -> c -> d
                    a = d;
                    d = c;
                    c = b;
                    b = keep;
                } else {
                    // (x, y) goes to (y, n - 1 - x): b -> a, c -> b, d -> c, a -> d
                    a = b;
                    b = c;
                    c = d;
                    d = keep;
                }
            }
        }
        if (!clockwise && tileW < tileH) {
            const int32_t up = n - tileW;
            for (int32_t y = up; y < n; ++y)
                for (int32_t x = 0; x < n; ++x)
                    at(x, y - up) = at(x, y);
        } else if (clockwise && tileH < tileW) {
            const int32_t left = n - tileH;
            for (int32_t y = 0; y < n; ++y)
                for (int32_t x = left; x < n; ++x)
                    at(x - left, y) = at(x, y);
        }
    }
}

void CRotator::TurnTileHalf(Work& w, int32_t tileW, int32_t tileH)
{
    for (int s = 0; s < w.samples; ++s) {
        auto at = [&](int32_t x, int32_t y) -> uint8_t& {
            return w.data[std::ptrdiff_t(y) * w.rowBytes + std::ptrdiff_t(x) * w.pixelStep + s * w.sampleStep];
        };
        for (int32_t y = 0; y < (tileH + 1) / 2; ++y) {
            const int32_t other = tileH - 1 - y;
            const int32_t columns = y == other ? tileW / 2 : tileW;
            for (int32_t x = 0; x < columns; ++x)
                std::swap(at(x, y), at(tileW - 1 - x, other));
        }
    }
}

void CRotator::Rotate(CImageBuffer* source, CImageBuffer* work)
{
    const PixelFormat sf = source->Format();
    const PixelFormat wf = work->Format();
    const BandRegion sr = source->Region();
    m_destTile = IntRect(work->Region().rect);
    if (sf.type != 3 && sf.type != 5 && sf.type != 7 && sf.type != 8)
        ThrowImageException(ImageParamErr);

    Work w{work->GetData(), wf.rowBytes, wf.pixelStep, wf.sampleStep, sf.type >= 7 ? (sf.type == 7 ? 3 : 4) : 1,
           IntRect(sr.rect)};
    const int32_t srcW = sr.Width(), srcH = sr.Height();
    const int32_t destW = m_destTile.right - m_destTile.left, destH = m_destTile.bottom - m_destTile.top;
    if (srcW <= 0 || srcH <= 0 || destW <= 0 || destH <= 0)
        return;
    const int32_t side = (m_quarter & 1) ? std::max(srcW, srcH) : 0;
    const int64_t columns = std::max({srcW, side, destW}), rows = std::max({srcH, side, destH});
    const int64_t lastSample = int64_t(w.samples - 1) * w.sampleStep;
    if (!w.data || !source->GetData() || w.pixelStep <= 0 || w.rowBytes < columns * w.pixelStep ||
        w.rowBytes < sf.rowBytes || lastSample >= w.pixelStep ||
        int64_t(MemSize(w.data)) < rows * w.rowBytes || sf.pixelStep != wf.pixelStep ||
        sf.sampleStep != wf.sampleStep)
        ThrowImageException(ImageParamErr);

    for (int32_t y = 0; y < srcH; ++y)
        std::memmove(w.data + std::ptrdiff_t(y) * w.rowBytes, source->GetData() + std::ptrdiff_t(y) * sf.rowBytes,
                     size_t(sf.rowBytes));
    if (!PrepareSourceTile(w))
        return;
    BuildBlendTable();

    m_tileRect = QuarterTurnRect(w.region, m_sourceBounds, m_quarter, true);
    if (m_quarter == 1 || m_quarter == 3)
        TurnTileQuarter(w, side, m_quarter == 3, srcW, srcH);
    else if (m_quarter == 2)
        TurnTileHalf(w, srcW, srcH);

    // The three shears x1 = x + t y, y2 = y1 - s x1, x3 = x2 + t y2 compose to the forward
    // transform's rotation; its translation goes into the second and third passes. Each pass
    // moves every line by where the picture-wide geometry puts the line's pixel centres, and
    // each pass writes onto a fixed whole-pixel lattice (the first pass's columns, then the
    // destination's rows and columns), so a pixel does not depend on the tile it is made in.
    const double t = m_shearT, s = m_shearS;
    const LogPoint offset = m_forward.Offset(); // where the turned source's origin lands
    const int32_t qX = m_tileRect.left, qY = m_tileRect.top, tileW = m_tileRect.right - m_tileRect.left;
    const int32_t dX = m_destTile.left, dY = m_destTile.top;
    // The first pass's output columns start at x1: the whole column that puts the tile's
    // sheared centre in the middle of the work buffer's width.
    const LogPoint centre = m_inverse.MappedPoint(LogPoint(dX + destW / 2.0, dY + destH / 2.0));
    const int32_t x1 = static_cast<int32_t>(std::floor(centre.x + t * centre.y - tileW / 2.0 + 0.5));

    m_tileRect = IntRect(0, 0, tileW, m_tileRect.bottom - m_tileRect.top);
    w.region = m_tileRect;
    // Line L of a pass (its index in the picture-wide lattice) moves by shift + base + k * L,
    // shift being the whole-pixel difference between the tile's input and output origins.
    // The fraction comes from picture-wide values alone, so it is the same in every tile.
    const auto position = [](int32_t shift, double base, double k, int32_t line) {
        const Fixed64 step = Fixed64::FromDouble(k);
        const Fixed64 along = line >= 0 ? step * uint32_t(line) : -(step * (0u - uint32_t(line)));
        return Fixed64::FromParts(shift, 0) + Fixed64::FromDouble(base) + along;
    };
    ShearRows(w, position(qX - x1, 0.5 * t, t, qY), Fixed64::FromDouble(t), tileW);
    ShearColumns(w, position(qY - dY, offset.y - 0.5 * s, -s, x1), Fixed64::FromDouble(-s), destH);
    w.region.bottom = w.region.top + destH;
    ShearRows(w, position(x1 - dX, offset.x - t * offset.y + 0.5 * t, t, dY), Fixed64::FromDouble(t), destW);
}

void CRotator::FitToPoints(const LogPoint& p1, const LogPoint& p2, const LogPoint& p3, const LogPoint& p4)
{
    const IntRect& f = m_sourceBounds;
    const double W = double(f.right) - f.left, H = double(f.bottom) - f.top;
    LogPoint pts[4] = {p1, p2, p3, p4};
    double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
    for (LogPoint& p : pts) {
        const LogPoint q = p;
        switch (m_quarter) {
        case 1: p = {f.left + q.y, f.top + W - q.x}; break;
        case 2: p = {f.left + W - q.x, f.top + H - q.y}; break;
        case 3: p = {f.left + H - q.y, f.top + q.x}; break;
        default: break;
        }
        m_forward.MapPoint(p);
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    const double dx = (m_destExtent.Width() - (maxX - minX)) / 2, dy = (m_destExtent.Height() - (maxY - minY)) / 2;
    if (dx >= 0 && dy >= 0) {
        m_destRect = IntRect(0, 0, static_cast<int32_t>(std::ceil(maxX - minX)),
                             static_cast<int32_t>(std::ceil(maxY - minY)));
        m_forward.Translate(-dx, -dy);
        m_inverse = m_forward;
        m_inverse.Invert();
    }
}
