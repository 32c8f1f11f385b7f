#pragma once
// A bitmap rendered once and then copied onto the view on every paint.

#include <QPixmap>

class QPainter;

namespace dravik {

class CMemoryBitmap {
public:
    virtual ~CMemoryBitmap();
    // One plain copy of the whole bitmap to (x, y).
    virtual void Draw(QPainter& target, int x, int y);
    virtual int GetWidth();
    virtual int GetHeight();
    const QPixmap& Pixmap() const { return m_pixmap; }

protected:
    QPixmap m_pixmap;
    int m_width = 0;
    int m_height = 0;
};

}  // namespace dravik
