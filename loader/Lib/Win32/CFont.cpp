/*
 * Holds a platform font in an optional; each create replaces the earlier font.
 */
#include "Win32/CFont.h"

int CFont::CreatePointFont(int pointSizeTenths, const char* faceName)
{
    QFont font(QString::fromUtf8(faceName ? faceName : ""));
    // Otherwise QFont's default size stays; 95 gives 9.5 points.
    if (pointSizeTenths > 0)
        font.setPointSizeF(pointSizeTenths / 10.0);
    m_font = font;
    return 1;
}

int CFont::CreateFromQFont(const QFont& font)
{
    m_font = font;
    return 1;
}

int CFont::DeleteObject()
{
    const int had = m_font.has_value();
    m_font.reset();
    return had;
}
