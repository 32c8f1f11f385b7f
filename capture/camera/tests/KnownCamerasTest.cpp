#include <gtest/gtest.h>

#include "camera/KnownCameras.h"

namespace dravik {
namespace {

TEST(KnownCamerasTest, ZoomRanges) {
    struct Case {
        CameraClass cls;
        const char* id;
        int min, max;
    } cases[] = {{CameraClass::Usb, "HalvikZOOM", 73, 210},   {CameraClass::Usb, "halvikzoom", -1, -1},
                 {CameraClass::Usb, "Pellar", 75, 198},       {CameraClass::Serial, "WQ3LA", 0, 0},
                 {CameraClass::Serial, "WQ5MC", 70, 700},     {CameraClass::Usb, "Nowhere", -1, -1},
                 {CameraClass::Serial, "Nowhere", -1, -1},    {CameraClass::Serial, "HalvikZOOM", -1, -1}};
    for (const auto& c : cases) {
        CValueRange r = FindKnownZoomRange(c.cls, c.id);
        EXPECT_EQ(r.GetMin(), c.min) << c.id;
        EXPECT_EQ(r.GetMax(), c.max) << c.id;
    }
}

}  // namespace
}  // namespace dravik
