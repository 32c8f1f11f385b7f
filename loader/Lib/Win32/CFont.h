#pragma once

#include <QFont>
#include <optional>

#include "Win32/CGdiObject.h"

// A font: empty until one of the create operations makes its platform font.
class CFont : public CGdiObject {
public:
    // The point size in tenths of a point, and the face name.
    int CreatePointFont(int pointSizeTenths, const char* faceName);
    int CreateFromQFont(const QFont& font);
    int DeleteObject() override;
    bool HasObject() const override { return m_font.has_value(); }
    const QFont& GetQFont() const { return *m_font; }

private:
    std::optional<QFont> m_font;
};
