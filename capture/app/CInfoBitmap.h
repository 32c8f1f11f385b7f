#pragma once
// The information panel that stands right of a portrait picture: twelve labels in one column,
// their values (in blue) in the next; at least as high as the shown picture.

#include "app/CMemoryBitmap.h"
#include "app/PanelValues.h"

class QPaintDevice;

namespace dravik {

class CSeriesPicture;

class CInfoBitmap : public CMemoryBitmap {
public:
    // Builds the panel at once; errors of the EXIF reader leave the constructor.
    CInfoBitmap(const QPaintDevice* view, CSeriesPicture& item);
    const PanelValues& Values() const { return m_values; }

private:
    PanelValues m_values;
};

}  // namespace dravik
