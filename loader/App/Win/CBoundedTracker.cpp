/*
 * Holds the right and bottom edges of a tracking rectangle inside m_rectBound before the base
 * class adjusts it.
 */
#include "CBoundedTracker.h"

CBoundedTracker::CBoundedTracker() : CRectTracker(RECT{0, 0, 0, 0}, dottedLine) {}

void CBoundedTracker::AdjustRect(int handle, RECT& rect)
{
    const LONG r0 = rect.right, b0 = rect.bottom;
    if (m_rectBound.left >= r0)
        rect.right = m_rectBound.left;
    if (m_rectBound.top >= b0)
        rect.bottom = m_rectBound.top;
    // With a bound of 0 to 100, a right edge of 130 becomes 100.
    if (m_rectBound.right <= r0)
        rect.right = m_rectBound.right;
    if (m_rectBound.bottom <= b0)
        rect.bottom = m_rectBound.bottom;
    CRectTracker::AdjustRect(handle, rect);
}
