#pragma once

#include "Win32/CRectTracker.h"

// A rubber band whose moving corner (right and bottom) cannot leave m_rectBound, the picture's
// rectangle in the view's client coordinates.
class CBoundedTracker : public CRectTracker {
public:
    CBoundedTracker();
    void AdjustRect(int handle, RECT& rect) override;

    RECT m_rectBound{};
};
