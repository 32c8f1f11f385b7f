/*
 * Holds a rectangle given by its edges; QRegion takes width and height, so left 10 and right 30
 * become 20 wide.
 */
#include "Win32/CRgn.h"

int CRgn::CreateRectRgn(int left, int top, int right, int bottom)
{
    m_region = QRegion(left, top, right - left, bottom - top);
    return 1;
}

int CRgn::DeleteObject()
{
    const int had = m_region.has_value();
    m_region.reset();
    return had;
}
