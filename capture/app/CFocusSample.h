#pragma once
// A picture taken while sampling focus: drawn with its focus value in a 10-pixel strip above.

#include "app/CSeriesPicture.h"

namespace dravik {

class CFocusSample : public CSeriesPicture {
public:
    // -2 auto, -1 macro, otherwise the manual focus position.
    explicit CFocusSample(int focus);
    int GetFocus() const { return m_focus; }

    // "F=Auto", "F=Macro" or "F=<position>".
    static std::string Label(int focus);
    int Draw(QPainter& dc, int xDest, int yDest, int xSrc, int ySrc, int width, int height) override;

private:
    int m_focus;
};

}  // namespace dravik
