/*
 * Collects the information panel's texts from two sources, the item's EXIF block and the picture
 * information from the camera, and supplies the font and text measurement for drawing them. A
 * missing source leaves the other one's values in place.
 */
#include "app/PanelValues.h"

#include <QFontMetrics>

#include <cstdlib>
#include <memory>

#include "app/CSeriesPicture.h"
#include "pictures/CExifPictureInfo.h"
#include "pictures/CTiffFile.h"

namespace dravik {

PanelValues PanelValues::Read(CSeriesPicture& item)
{
    std::uint8_t* block = nullptr;
    std::uint32_t length = 0;
    bool callerFrees = false;
    item.GetExifBlock(block, length, callerFrees);
    // Frees the block on every way out, also when the parser throws, but only when GetExifBlock
    // handed it over; otherwise it is left alone.
    struct Release {
        std::uint8_t*& block;
        bool frees;
        ~Release()
        {
            if (frees)
                std::free(block);
        }
    } release{block, callerFrees};

    std::unique_ptr<CExifPictureInfo> exif;
    if (block != nullptr) {
        CTiffFile file(block, length);
        file.Parse();
        exif = std::make_unique<CExifPictureInfo>(&file);
    } else {
        exif = std::make_unique<CExifPictureInfo>(nullptr);
    }
    PanelValues v;
    v.exposureTime = exif->GetExposureTime();
    v.aperture = exif->GetAperture();
    v.exposureBias = exif->GetExposureBias();
    v.isoSpeed = exif->GetIsoSpeed();
    v.meteringMode = exif->GetMeteringMode();
    v.focalLength = exif->GetFocalLength();
    v.orientation = exif->GetOrientation();
    v.date = exif->GetDate();
    v.dimensions = exif->GetDimensions("%dx%d");
    if (CPictureInfo* info = item.GetInfo()) {
        v.whiteBalance = info->GetWhiteBalanceSetting();
        v.flash = info->GetFlash();
        v.size = info->GetSize("%d bytes");
    }
    return v;
}

QFont PanelFont()
{
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(14);
    font.setWeight(QFont::Thin);
    return font;
}

QRect MeasurePanelText(const QFont& font, int left, const QString& text)
{
    const QFontMetrics metrics(font);
    // The 10 by 10 rectangle only anchors the text: without word wrap the lines run past it and
    // the result grows to fit. Only the measured size is kept, so the returned rectangle starts
    // exactly at (left, 0).
    const QRect r = metrics.boundingRect(QRect(left, 0, 10, 10), Qt::AlignLeft | Qt::AlignTop, text);
    return QRect(left, 0, r.width(), r.height());
}

}  // namespace dravik
