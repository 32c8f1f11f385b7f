/*
 * Stands in for a camera's picture information in tests: the descriptive getters return constants,
 * while dimensions and size are formatted from public fields that a test can set directly.
 */
#pragma once
// Picture information as a camera delivers it, with fixed texts; counts the objects alive.

#include <cstdio>

#include "pictures/CPictureInfo.h"

namespace apptest {

class FakePictureInfo : public dravik::CPictureInfo {
public:
    FakePictureInfo() { ++alive; }
    // Written out because an implicit copy would not raise the count, though the destructor would
    // still lower it. A field added later must be listed here, or copies get its default.
    FakePictureInfo(const FakePictureInfo& o) : CPictureInfo(o), width(o.width), height(o.height), bytes(o.bytes) { ++alive; }
    ~FakePictureInfo() override { --alive; }
    std::string GetOrientation() override { return "camera orientation"; }
    std::string GetExposureTime() override { return "camera exposure"; }
    std::string GetAperture() override { return "camera aperture"; }
    std::string GetDate() override { return "camera date"; }
    std::string GetExposureBias() override { return "camera bias"; }
    std::string GetMeteringMode() override { return "camera metering"; }
    std::string GetLightSource() override { return "camera light"; }
    std::string GetWhiteBalanceSetting() override { return "Daylight"; }
    std::string GetWhiteBalance() override { return "Daylight (shown)"; }
    std::string GetFlash() override { return "Yes"; }
    std::string GetIsoSpeed() override { return "camera iso"; }
    std::string GetFocalLength() override { return "camera focal"; }
    std::string GetDimensions(const char* format) override { return Fill(format, width, height); }
    std::string GetSize(const char* format) override { return Fill(format, bytes, 0); }
    void SetDimensions(int w, int h) override
    {
        width = w;
        height = h;
    }
    // The caller owns the copy, which counts as alive until deleted.
    dravik::CPictureInfo* Clone() override { return new FakePictureInfo(*this); }
    int GetResolution() override { return 4; }

    // The format may consume at most two ints; GetSize passes 0 as an unused second. "%d x %d"
    // with 640 and 480 gives "640 x 480"; text beyond 63 characters is cut.
    static std::string Fill(const char* format, int a, int b)
    {
        char text[64];
        std::snprintf(text, sizeof text, format, a, b);
        return text;
    }

    int width = 0;
    int height = 0;
    int bytes = 12345;
    static inline int alive = 0;
};

}  // namespace apptest
