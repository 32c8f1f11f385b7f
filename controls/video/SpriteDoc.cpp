/*
 * Finds the box around an object in a stored frame by walking from a seed pixel up, down, left and
 * right until the colour departs from the seed's. GrabFrame() supplies the frame, and PlaceIn()
 * sets the offset that PickAt() subtracts, so it has to run before a click is interpreted.
 * PickAt() and TrackSprite() both end in FindSprite(), which moves the seed to the middle of the
 * box for the next search.
 */
#include "SpriteDoc.h"

#include <algorithm>
#include <cstdlib>

namespace lumawatch {

bool CSpriteDoc::GrabFrame()
{
    std::vector<std::uint8_t> bytes;
    FrameGeometry g;
    // Everything is checked on local copies first, so a failed grab keeps the previous frame and
    // its geometry.
    if (!grabCapture || !grabCapture(bytes, g) || !g.hasColourBytes() || bytes.size() < g.bytes())
        return false;
    m_pBits = std::move(bytes);
    m_bmFrozen = g;
    return true;
}

std::uint32_t CSpriteDoc::SamplePixel(std::int32_t x, std::int32_t y) const
{
    if (!m_bmFrozen.hasColourBytes() || m_pBits.size() < m_bmFrozen.bytes())
        return 0;
    x = std::clamp(x, 0, m_bmFrozen.width - 1);
    y = std::clamp(y, 0, m_bmFrozen.height - 1);
    // Rows are bytesPerRow apart, which may exceed the bytes of the visible pixels.
    const std::uint8_t* p =
        &m_pBits[static_cast<std::size_t>(y) * m_bmFrozen.bytesPerRow + static_cast<std::size_t>(x) * (m_bmFrozen.bitsPerPixel / 8)];
    // Bytes 10, 20, 30 in memory are blue, green, red and give 0x1E140A.
    return (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
}

Point CSpriteDoc::PlaceIn(std::int32_t w, std::int32_t h)
{
    // A frame larger than the control gets offset 0: 320x240 in 400x200 goes to (40, 0).
    m_ptOffset = {std::max((w - m_bmFrozen.width) / 2, 0), std::max((h - m_bmFrozen.height) / 2, 0)};
    return m_ptOffset;
}

bool CSpriteDoc::PickAt(std::int32_t x, std::int32_t y)
{
    const std::int32_t fx = x - m_ptOffset.x, fy = y - m_ptOffset.y;
    if (fx < 0 || fy < 0 || fx >= m_bmFrozen.width || fy >= m_bmFrozen.height)
        return false;
    m_bShowBox = false;
    m_ptSeed = {fx, fy};
    m_bHasSeed = true;
    FindSprite();
    m_bShowFrame = true;
    return true;
}

void CSpriteDoc::FindSprite()
{
    const std::int32_t w = m_bmFrozen.width, h = m_bmFrozen.height;
    const std::int32_t x0 = m_ptSeed.x, y0 = m_ptSeed.y;
    const std::uint32_t ref = SamplePixel(x0, y0);
    // Compares with the seed's colour, not the neighbour's, so a slow gradient ends too. At
    // tolerance 50, differences of 20, 20 and 10 still belong; a sum of 51 ends the object.
    auto differs = [&](std::int32_t x, std::int32_t y) {
        const std::uint32_t c = SamplePixel(x, y);
        const int d = std::abs(int((c >> 16) & 0xFF) - int((ref >> 16) & 0xFF)) +
                      std::abs(int((c >> 8) & 0xFF) - int((ref >> 8) & 0xFF)) + std::abs(int(c & 0xFF) - int(ref & 0xFF));
        return d > m_nEdgeTolerance;
    };
    Rect r;
    if (y0 > 0) {
        // Stays 1 when no edge is met, as the scan does not look at row 0.
        r.top = 1;
        for (std::int32_t y = y0; y >= 1; --y)
            if (differs(x0, y)) {
                r.top = y;
                break;
            }
    } else {
        r.top = y0;
    }
    if (y0 != h) {
        r.bottom = h - 1;
        for (std::int32_t y = y0; y <= h - 1; ++y)
            if (differs(x0, y)) {
                r.bottom = y;
                break;
            }
    } else {
        r.bottom = h;
    }
    if (x0 > 0) {
        r.left = 1;
        for (std::int32_t x = x0; x >= 1; --x)
            if (differs(x, y0)) {
                r.left = x;
                break;
            }
    } else {
        r.left = x0;
    }
    if (x0 != w) {
        r.right = w - 1;
        for (std::int32_t x = x0; x <= w - 1; ++x)
            if (differs(x, y0)) {
                r.right = x;
                break;
            }
    } else {
        r.right = w;
    }
    m_rcSprite = r;
    m_ptSeed = {r.left + (r.right - r.left) / 2, r.top + (r.bottom - r.top) / 2};
    m_bShowBox = true;
}

Rect CSpriteDoc::TrackSprite()
{
    // If the grab fails, the search runs on the frame already held.
    GrabFrame();
    if (!m_bHasSeed) {
        m_ptSeed = {m_bmFrozen.width / 2, m_bmFrozen.height / 2};
        m_bHasSeed = true;
    }
    FindSprite();
    return m_rcSprite;
}

}  // namespace lumawatch
