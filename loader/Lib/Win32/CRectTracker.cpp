/*
 * Follows a rubber band whose starting corner stays fixed while the opposite one moves.
 */
#include "Win32/CRectTracker.h"

#include <algorithm>

void CRectTracker::BeginRubberBand(QPoint at) { m_rect = RECT{at.x(), at.y(), at.x(), at.y()}; }

void CRectTracker::TrackTo(QPoint at)
{
    RECT r = m_rect;
    r.right = at.x();
    r.bottom = at.y();
    AdjustRect(hitBottomRight, r);
    m_rect = r;
}

void CRectTracker::AdjustRect(int, RECT&) {}

RECT CRectTracker::NormalizedRect() const
{
    // Dragging up or left inverts m_rect: from 50,50 to 20,80 this gives 20,50,50,80.
    return RECT{std::min(m_rect.left, m_rect.right), std::min(m_rect.top, m_rect.bottom),
                std::max(m_rect.left, m_rect.right), std::max(m_rect.top, m_rect.bottom)};
}
