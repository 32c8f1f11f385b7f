#include "CIconStatic.h"

#include <QPainter>

#include "Win32/UResource.h"

void CIconStatic::SetIcon(unsigned iconId)
{
    m_hIcon = LoadIconResource(iconId, 32, 0);
    update();
}

void CIconStatic::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The background is erased first, as the icon-erase message asks, then the icon drawn.
    painter.fillRect(rect(), palette().window());
    if (!m_hIcon.isNull())
        m_hIcon.paint(&painter, QRect(0, 0, 32, 32));
}
