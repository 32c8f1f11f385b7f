#pragma once
// The information panel that stands below a landscape picture: three groups of four labels
// and values side by side; at least as wide as the shown picture.

#include "app/CMemoryBitmap.h"
#include "app/PanelValues.h"

class QPaintDevice;

namespace dravik {

class CSeriesPicture;

class CCompactInfoBitmap : public CMemoryBitmap {
public:
    CCompactInfoBitmap(const QPaintDevice* view, CSeriesPicture& item);
    const PanelValues& Values() const { return m_values; }

private:
    PanelValues m_values;
};

}  // namespace dravik
