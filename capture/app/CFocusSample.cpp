/*
 * Draws a picture taken during focus sampling with its focus value as text in a strip above it;
 * the picture itself is left to the base class.
 */
#include "app/CFocusSample.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

namespace dravik {

constexpr int kLabelStrip = 10;

CFocusSample::CFocusSample(int focus) : m_focus(focus) {}

std::string CFocusSample::Label(int focus)
{
    if (focus == -2)
        return "F=Auto";
    if (focus == -1)
        return "F=Macro";
    return "F=" + std::to_string(focus);
}

int CFocusSample::Draw(QPainter& dc, int xDest, int yDest, int xSrc, int ySrc, int width, int height)
{
    // A width of -1 stands for the whole picture, so the strip takes GetWidth(); with yDest 20 the
    // picture starts at 30.
    const int stripWidth = width == -1 ? GetWidth() : width;
    const QRect strip(xDest, yDest, stripWidth, kLabelStrip);
    dc.fillRect(strip, QGuiApplication::palette().color(QPalette::Base));
    dc.drawText(strip, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip, QString::fromStdString(Label(m_focus)));
    return CSeriesPicture::Draw(dc, xDest, yDest + kLabelStrip, xSrc, ySrc, width, height);
}

}  // namespace dravik
