/*
 * Holds what the halftoners share, namely the lifetime of the colour tables and the switch to the
 * output format, and the two factories that pick a class from the mode number.
 */
#include "CHalftoner.h"

#include <new>

#include "CColorCubeHalftoner.h"
#include "CErrorDiffusionHalftoner.h"
#include "COrderedHalftoner.h"
#include "CThresholdHalftoner.h"
#include "JColor.h"
#include "Win32/CMemoryException.h"

CHalftoner::CHalftoner()
{
    if (!JColor_Init())
        AfxThrowMemoryException();
}

// A constructor that throws never gets here, so each JColor_Term matches a successful JColor_Init.
CHalftoner::~CHalftoner() { JColor_Term(); }

void CHalftoner::SetOutputFormat(CImageBuffer* band, int32_t type, int32_t rowBytes)
{
    PixelFormat format = band->Format();
    format.type = type;
    format.rowBytes = rowBytes;
    format.pixelStep = 1;
    format.sampleStep = 1;
    // Passing the band's own pointer back makes Attach store the format without freeing the data.
    band->Attach(format, band->GetData());
}

namespace {
template <typename T, typename... Args>
CHalftoner* Make(Args... args)
{
    try {
        return new T(args...);
    } catch (const std::bad_alloc&) {
        AfxThrowMemoryException();
    }
}
} // namespace

CHalftoner* CreateBilevelHalftoner(int mode)
{
    if (mode >= 1 && mode <= 9)
        return Make<COrderedHalftoner>(mode);
    // Both factories use 256 levels here, so the bilevel output values are 0 and 255.
    if (mode >= 100 && mode <= 102)
        return Make<CErrorDiffusionHalftoner>(256, mode);
    if (mode == 200)
        return Make<CColorCubeHalftoner>(int16_t(2), 1);
    if (mode == 300)
        return Make<CThresholdHalftoner>();
    return nullptr;
}

CHalftoner* CreateColorHalftoner(int mode)
{
    if ((mode >= 1 && mode <= 9) || mode == 200)
        return Make<CColorCubeHalftoner>(int16_t(16), 0);
    if (mode >= 100 && mode <= 102)
        return Make<CErrorDiffusionHalftoner>(256, mode);
    if (mode == 300)
        return Make<CThresholdHalftoner>();
    return nullptr;
}
