#pragma once

#include <QRegion>
#include <optional>

#include "Win32/CGdiObject.h"

// A region: empty until CreateRectRgn makes its platform region.
class CRgn : public CGdiObject {
public:
    int CreateRectRgn(int left, int top, int right, int bottom);
    int DeleteObject() override;
    bool HasObject() const override { return m_region.has_value(); }
    const QRegion& GetQRegion() const { return *m_region; }

private:
    std::optional<QRegion> m_region;
};
