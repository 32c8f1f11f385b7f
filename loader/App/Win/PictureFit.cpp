#include <algorithm>
#include <cmath>

#include "PictureHelpers.h"

// Plain geometry, linked with the picture object (which fits pictures into boxes when it draws).
RECT FitRect(const RECT& picture, const RECT& box, bool enlarge)
{
    const double w = double(picture.right) - picture.left, h = double(picture.bottom) - picture.top;
    const double bw = double(box.right) - box.left, bh = double(box.bottom) - box.top;
    if (w <= 0 || h <= 0) {
        const LONG cx = static_cast<LONG>((double(box.left) + box.right) / 2);
        const LONG cy = static_cast<LONG>((double(box.top) + box.bottom) / 2);
        return RECT{cx, cy, cx, cy};
    }
    double scale = std::min(bw / w, bh / h);
    if (!enlarge && scale >= 1)
        scale = 1;
    // The size first, each side rounded to the nearest pixel (so the shape stays within half
    // a pixel of the picture's), then the place: centred, an odd pixel of room to the right
    // or below. Margins cut separately on both sides could leave it two pixels off.
    const double fw = std::clamp(std::round(w * scale), 0.0, std::max(bw, 0.0));
    const double fh = std::clamp(std::round(h * scale), 0.0, std::max(bh, 0.0));
    const LONG left = static_cast<LONG>(box.left + std::floor((bw - fw) / 2));
    const LONG top = static_cast<LONG>(box.top + std::floor((bh - fh) / 2));
    return RECT{left, top, static_cast<LONG>(left + fw), static_cast<LONG>(top + fh)};
}
