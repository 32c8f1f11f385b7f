#pragma once
// The object finder of the video control: a frozen frame, a pick point, and the box of the
// object found along the row and the column through the seed by colour distance
// (|dR| + |dG| + |dB| above the edge tolerance ends the object). After each search the seed
// moves to the box's centre, so tracking follows whatever lies there in the next frame.
//
// Pixel (x, y) is column x of row y of the frozen frame (rows from the top), clamped to the
// frame, so no sample lies outside it. A pick outside the drawn frame is ignored; a search
// before any pick starts at the frame's centre.

#include <cstdint>
#include <functional>
#include <vector>

#include "DetectionRegion.h"

namespace lumawatch {

class CSpriteDoc {
public:
    std::int32_t m_nEdgeTolerance = 50;
    bool m_bShowBox = false;
    bool m_bShowFrame = false;
    Rect m_rcSprite;
    Point m_ptSeed;
    bool m_bHasSeed = false;
    std::vector<std::uint8_t> m_pBits;
    FrameGeometry m_bmFrozen;
    Point m_ptOffset;

    // Set by the control: the capture window's picture (false without one).
    std::function<bool(std::vector<std::uint8_t>& bytes, FrameGeometry& g)> grabCapture;

    bool GrabFrame();
    // A click at (x, y) in control coordinates; false (nothing changed) outside the frame.
    bool PickAt(std::int32_t x, std::int32_t y);
    void FindSprite();
    Rect TrackSprite();
    void ShowFound() { m_bShowBox = m_bShowFrame = true; }
    // Blue, green and red of pixel (x, y), clamped to the frame, as 0xRRGGBB.
    std::uint32_t SamplePixel(std::int32_t x, std::int32_t y) const;
    // Where the frozen frame goes in a control of w x h (also stored in m_ptOffset).
    Point PlaceIn(std::int32_t w, std::int32_t h);
};

}  // namespace lumawatch
