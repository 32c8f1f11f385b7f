/*
 * A push button whose face is a picture: the style draws the frame and the code paints the pixmap
 * over it. The size of the pixmap, read once at construction, drives both the size hint and the
 * centring.
 */
#include "app/CImageButton.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

#include "WindowTexts.h"

namespace dravik {

CImageButton::CImageButton(const QPixmap& bitmap, const QString& text, QWidget* parent)
    : QPushButton(text, parent), m_bitmap(bitmap), m_width(bitmap.width()), m_height(bitmap.height()) {
    setToolTip(text);
    setProperty(zel::forms::kPictureForText, true);
}

// Leaves 6 pixels at the sides and 5 above and below: a 32x24 picture asks for 44x34.
QSize CImageButton::sizeHint() const { return QSize(m_width + 12, m_height + 10); }

QPixmap CImageButton::CameraBitmap() {
    QPixmap pixmap(32, 24);
    // A new pixmap has undefined content, so it is cleared before painting.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(70, 70, 80));
    p.drawRoundedRect(QRectF(1.5, 6.5, 29, 16), 3, 3);
    p.drawRect(QRectF(10.5, 2.5, 10, 4));
    p.setBrush(QColor(150, 190, 230));
    p.drawEllipse(QPointF(16, 14.5), 5.5, 5.5);
    p.setBrush(QColor(250, 220, 80));
    p.drawRect(QRectF(24.5, 8.5, 3, 2));
    return pixmap;
}

void CImageButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The option arrives filled with the button's own text and icon; both are emptied so that the
    // style gets a bare frame.
    option.text.clear();
    option.icon = QIcon();
    const bool pressed = isDown() || isChecked();
    if (pressed) option.state |= QStyle::State_Sunken;
    painter.drawControl(QStyle::CE_PushButtonBevel, option);
    QRect target((width() - m_width) / 2, (height() - m_height) / 2, m_width, m_height);
    if (pressed) target.translate(1, 1);
    painter.drawPixmap(target.topLeft(), m_bitmap);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = target.adjusted(-2, -2, 2, 2);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

}  // namespace dravik
