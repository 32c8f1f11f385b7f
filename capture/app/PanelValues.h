#pragma once
// The twelve labelled values of the information panel, and the drawing both panel kinds share.

#include <QFont>
#include <QRect>
#include <QString>

#include <string>

class QPainter;

namespace dravik {

class CSeriesPicture;

struct PanelValues {
    std::string exposureTime, aperture, exposureBias, isoSpeed, meteringMode, whiteBalance, flash, focalLength,
        orientation, date, dimensions, size;

    // EXIF values from the item's own EXIF block (none: empty), white balance, flash and size
    // from the information the camera delivered (none: empty). Reader errors leave the call.
    static PanelValues Read(CSeriesPicture& item);
};

// The panel's font: a sans face 14 pixels high.
QFont PanelFont();
// The rectangle a text of lines takes when drawn from (left, 0).
QRect MeasurePanelText(const QFont& font, int left, const QString& text);

}  // namespace dravik
