#include <gtest/gtest.h>

#include "CamDataFixture.h"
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

class CameraListTest : public testing::CamDataFixture {
protected:
    void SetUp() override {
        CamDataFixture::SetUp();
        usb_ = root_ + "/usb";
        std::filesystem::create_directory(usb_);
        SetUsbDeviceRoot(usb_);
    }
    void TearDown() override {
        ReleaseCameraLists();
        SetUsbDeviceRoot("");
        CamDataFixture::TearDown();
    }
    void Device(const std::string& name, const std::string& vendor, const std::string& product) {
        std::filesystem::create_directory(usb_ + "/" + name);
        Put(usb_ + "/" + name + "/idVendor", vendor + "\n");
        Put(usb_ + "/" + name + "/product", product + "\n");
    }
    std::string usb_;
};

TEST_F(CameraListTest, UserEntriesComeFirst) {
    ASSERT_TRUE(WriteCameraEntry("HalvikZOOM", "My Halvik", true));
    ASSERT_TRUE(WriteCameraEntry("OrvanZ", "Orvan Zoom", true));
    ::mkdir(user_.c_str(), 0700);
    Put(user_ + "/ExtraCams.cams", Get(user_ + "/ExtraCams.cams") + "Bare\nNoComma=ids\n");
    const auto& list = BuildCameraList();
    ASSERT_EQ(list.size(), 4u + UsbKnownCameraTable().size());
    EXPECT_EQ(list[0].cameraId, "HalvikZOOM");
    EXPECT_EQ(list[0].acceptedIds, "HalvikZOOM");
    EXPECT_EQ(list[0].displayName, "My Halvik");
    EXPECT_EQ(list[1].displayName, "Orvan Zoom");
    EXPECT_EQ(list[2].cameraId, "Bare");
    EXPECT_EQ(list[2].acceptedIds, "");
    EXPECT_EQ(list[3].acceptedIds, "ids");
    EXPECT_EQ(list[3].displayName, "");
    EXPECT_EQ(list[4].cameraId, "HalvikZOOM");  // the built-in twin follows
    EXPECT_EQ(list[4].displayName, "Halvik Zoom");
}

TEST_F(CameraListTest, DeviceTextsAreCleaned) {
    ASSERT_TRUE(WriteCameraEntry("Evil=[x];,\x01Z", "a,b", false));
    auto ignored = ReadCameraSection("Ignored Cameras");
    ASSERT_EQ(ignored.size(), 1u);
    EXPECT_EQ(ignored[0].cameraId, "EvilxZ");
    EXPECT_EQ(ignored[0].acceptedIds, "EvilxZ");
    EXPECT_EQ(ignored[0].displayName, "ab");
    EXPECT_EQ(CleanDeviceText(std::string(100, 'a')).size(), 64u);
    EXPECT_FALSE(WriteCameraEntry("==", "x", true));
}

TEST_F(CameraListTest, UnknownCameras) {
    char other[8];
    std::snprintf(other, sizeof other, "%04x", kMakerUsbVendorId + 1);
    char maker[8];
    std::snprintf(maker, sizeof maker, "%04x", kMakerUsbVendorId);
    Device("1-1", maker, "RostaneZ");
    Device("1-2", maker, "NewCamZ");
    Device("1-3", maker, "NewCamZ");  // two equal texts: one record
    Device("1-4", other, "ForeignZ");
    BuildCameraList();
    const auto* unknown = FindUnknownCameras();
    ASSERT_NE(unknown, nullptr);
    ASSERT_EQ(unknown->size(), 1u);
    EXPECT_EQ((*unknown)[0].cameraId, "NewCamZ");
    EXPECT_EQ((*unknown)[0].displayName, "NewCamZ");
    EXPECT_EQ((*unknown)[0].acceptedIds, "NewCamZ");

    ASSERT_TRUE(WriteCameraEntry("NewCamZ", "NewCamZ", false));
    EXPECT_EQ(FindUnknownCameras(), nullptr);

    // Without a built list nothing is accepted, so RostaneZ shows too.
    ReleaseCameraLists();
    unknown = FindUnknownCameras();
    ASSERT_NE(unknown, nullptr);
    ASSERT_EQ(unknown->size(), 1u);
    EXPECT_EQ((*unknown)[0].cameraId, "RostaneZ");
}

}  // namespace
}  // namespace dravik
