#pragma once

#include <QPoint>

#include "Win32/AfxDefs.h"

// The class library's rubber-band tracker: the tracked rectangle and its style. A view starts
// a rubber band at the press point and moves its corner with the mouse (TrackTo); each move
// goes through AdjustRect, where subclasses keep the corner where it may be.
class CRectTracker {
public:
    enum StyleFlags { solidLine = 1, dottedLine = 2, hatchedBorder = 4, resizeInside = 8,
                      resizeOutside = 16, hatchInside = 32 };
    static constexpr int hitBottomRight = 2;

    CRectTracker() = default;
    CRectTracker(const RECT& rect, UINT style) : m_rect(rect), m_nStyle(style) {}
    virtual ~CRectTracker() = default;

    // Starts a rubber band at a point.
    void BeginRubberBand(QPoint at);
    // The mouse is at `at`: the moving corner follows, through AdjustRect.
    void TrackTo(QPoint at);
    virtual void AdjustRect(int handle, RECT& rect);
    // The tracked rectangle with left <= right and top <= bottom.
    RECT NormalizedRect() const;

    RECT m_rect{};
    UINT m_nStyle = 0;
    QPoint m_sizeMin{0, 0};
};
