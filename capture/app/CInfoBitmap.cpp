/*
 * Renders a picture's shooting data into a pixmap as two text columns. The constructor reads the
 * values, measures both columns, sizes the pixmap from the measurements and only then paints, so
 * the object is complete once built.
 */
#include "app/CInfoBitmap.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

#include <algorithm>

#include "app/CSeriesPicture.h"

namespace dravik {

namespace {
// The values one to a line ("%s\n%s\n...").
QString Lines(const std::initializer_list<const std::string*>& values)
{
    std::string text;
    // The flag, rather than a test for empty text, decides on the line break: an empty first value
    // still takes its line and the others stay level with their labels.
    bool first = true;
    for (const std::string* v : values) {
        if (!first)
            text += '\n';
        text += *v;
        first = false;
    }
    return QString::fromStdString(text);
}
}  // namespace

CInfoBitmap::CInfoBitmap(const QPaintDevice*, CSeriesPicture& item) : m_values(PanelValues::Read(item))
{
    const QFont font = PanelFont();
    const QString labels = QStringLiteral(
        "Exposure Time:\nAperture:\nExposure Bias:\nISO Speed:\nMetering Mode:\nWhite Balance:\nFlash Used:\n"
        "Focal Length:\nOrientation:\nDate:\nDimensions:\nFile Size:");
    const PanelValues& v = m_values;
    const QString values = Lines({&v.exposureTime, &v.aperture, &v.exposureBias, &v.isoSpeed, &v.meteringMode,
                                  &v.whiteBalance, &v.flash, &v.focalLength, &v.orientation, &v.date, &v.dimensions,
                                  &v.size});
    const QRect labelRect = MeasurePanelText(font, 5, labels);
    // The values start 5 pixels right of the labels: labels at x 5 and 80 wide put them at 90.
    const QRect valueRect = MeasurePanelText(font, labelRect.x() + labelRect.width() + 5, values);
    m_width = valueRect.x() + valueRect.width();
    m_height = std::max(valueRect.height(), item.GetHeight());

    // A pixmap with a zero side is null and cannot be painted on, hence at least 1x1.
    m_pixmap = QPixmap(std::max(m_width, 1), std::max(m_height, 1));
    m_pixmap.fill(QGuiApplication::palette().color(QPalette::Base));
    QPainter dc(&m_pixmap);
    dc.setFont(font);
    dc.setPen(Qt::black);
    dc.drawText(labelRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, labels);
    dc.setPen(QColor(0, 0, 255));
    dc.drawText(valueRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, values);
}

}  // namespace dravik
