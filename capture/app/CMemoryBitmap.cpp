/*
 * Copies a prepared pixmap onto a painter and reports the stored size.
 */
#include "app/CMemoryBitmap.h"

#include <QPainter>

namespace dravik {

CMemoryBitmap::~CMemoryBitmap() = default;

void CMemoryBitmap::Draw(QPainter& target, int x, int y)
{
    const QPainter::CompositionMode mode = target.compositionMode();
    // Source mode replaces the target pixels, alpha included, instead of blending; the caller's
    // mode is restored afterwards for its later drawing.
    target.setCompositionMode(QPainter::CompositionMode_Source);
    target.drawPixmap(x, y, m_pixmap);
    target.setCompositionMode(mode);
}

int CMemoryBitmap::GetWidth() { return m_width; }
int CMemoryBitmap::GetHeight() { return m_height; }

}  // namespace dravik
