/*
 * Draws a picture's exposure and file details into a pixmap, all within the constructor. The texts
 * are read first, a measuring pass then places every label and value rectangle and yields the
 * panel's size, and the drawing pass reuses those same rectangles.
 */
#include "app/CCompactInfoBitmap.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

#include <algorithm>

#include "app/CSeriesPicture.h"

namespace dravik {

CCompactInfoBitmap::CCompactInfoBitmap(const QPaintDevice*, CSeriesPicture& item) : m_values(PanelValues::Read(item))
{
    const QFont font = PanelFont();
    const PanelValues& v = m_values;
    auto four = [](const std::string& a, const std::string& b, const std::string& c, const std::string& d) {
        return QString::fromStdString(a + "\n" + b + "\n" + c + "\n" + d);
    };
    struct Group {
        QString labels;
        QString values;
        QRect labelRect;
        QRect valueRect;
    };
    Group groups[3] = {
        {QStringLiteral("Exposure Time:\nAperture:\nExposure Bias:\nISO Speed:"),
         four(v.exposureTime, v.aperture, v.exposureBias, v.isoSpeed), {}, {}},
        {QStringLiteral("Focal Length:\nOrientation:\nWhite Balance:\nFlash Used:"),
         four(v.focalLength, v.orientation, v.whiteBalance, v.flash), {}, {}},
        {QStringLiteral("Metering Mode:\nDate:\nDimensions:\nFile Size:"),
         four(v.meteringMode, v.date, v.dimensions, v.size), {}, {}},
    };
    int left = 5;
    int height = 0;
    // Each column starts where the one before it ends. If labels measure 80 wide and values 60,
    // the first labels stand at 5, their values at 90 (5 + 80 + 5) and the next group's labels at
    // 170 (90 + 60 + 20).
    for (Group& g : groups) {
        g.labelRect = MeasurePanelText(font, left, g.labels);
        g.valueRect = MeasurePanelText(font, g.labelRect.x() + g.labelRect.width() + 5, g.values);
        height = std::max({height, g.labelRect.height(), g.valueRect.height()});
        left = g.valueRect.x() + g.valueRect.width() + 20;
    }
    const QRect& last = groups[2].valueRect;
    m_width = std::max(last.x() + last.width(), item.GetWidth());
    m_height = height;

    // A pixmap with a zero side is null and cannot be painted on, so both sides are at least 1.
    m_pixmap = QPixmap(std::max(m_width, 1), std::max(m_height, 1));
    m_pixmap.fill(QGuiApplication::palette().color(QPalette::Base));
    QPainter dc(&m_pixmap);
    dc.setFont(font);
    for (const Group& g : groups) {
        dc.setPen(Qt::black);
        dc.drawText(g.labelRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, g.labels);
        dc.setPen(QColor(0, 0, 255));
        dc.drawText(g.valueRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, g.values);
    }
}

}  // namespace dravik
