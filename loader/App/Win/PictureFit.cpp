#include <algorithm>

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
    const LONG mx = static_cast<LONG>((bw - w * scale) / 2);
    const LONG my = static_cast<LONG>((bh - h * scale) / 2);
    return RECT{box.left + mx, box.top + my, box.right - mx, box.bottom - my};
}
