#pragma once
// A push button that shows a picture instead of its text: the frame of a push button (pressed
// while down), the picture centred (one pixel right and down while pressed) and a focus
// rectangle around it when the button has the focus. Its text stays its tooltip.

#include <QPixmap>
#include <QPushButton>

namespace dravik {

class CImageButton : public QPushButton {
public:
    CImageButton(const QPixmap& bitmap, const QString& text, QWidget* parent = nullptr);
    int BitmapWidth() const { return m_width; }
    int BitmapHeight() const { return m_height; }
    QSize sizeHint() const override;

    // The take-picture picture the capture properties show: a small camera.
    static QPixmap CameraBitmap();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_bitmap;
    int m_width;
    int m_height;
};

}  // namespace dravik
