/*
 * Checks the table lookups, the user's camera entries and the search for attached devices that no
 * entry covers. The list fixture points the USB, SCSI and driver device sources at folders in the
 * test's own tree, so devices are small text files or come from a simulator process. The camera
 * list is shared state: WriteCameraEntry changes the file, BuildCameraList loads it, and
 * FindUnknownCameras compares the devices with the list last built. Tests therefore build the list
 * again after adding a used camera.
 */
#include <gtest/gtest.h>

#include "CamDataFixture.h"
#include "CamSimProcess.h"
#include "camera/KnownCameras.h"

namespace dravik {
namespace {

TEST(KnownCamerasTest, ZoomRanges) {
    // Ids must match in case and within their own class: HalvikZOOM has a range for USB and none
    // for serial. The 0..0 of WQ3LA comes from a row that was found, unlike -1..-1.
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
        // The base comes first because it creates root_, on which the folders below depend.
        CamDataFixture::SetUp();
        usb_ = root_ + "/usb";
        std::filesystem::create_directory(usb_);
        SetUsbDeviceRoot(usb_);
        sg_ = root_ + "/sg";
        std::filesystem::create_directory(sg_);
        SetScsiGenericRoot(sg_);
        drivers_ = root_ + "/drivers";
        std::filesystem::create_directory(drivers_);
        SetDriverDeviceFolder(drivers_);
    }
    void TearDown() override {
        // The lists and device folders are set through free functions and outlive the fixture, so
        // they are reset here for the next test.
        ReleaseCameraLists();
        SetUsbDeviceRoot("");
        SetScsiGenericRoot("");
        SetDriverDeviceFolder("");
        CamDataFixture::TearDown();
    }
    void Device(const std::string& name, const std::string& vendor, const std::string& product) {
        std::filesystem::create_directory(usb_ + "/" + name);
        Put(usb_ + "/" + name + "/idVendor", vendor + "\n");
        Put(usb_ + "/" + name + "/product", product + "\n");
    }
    // A SCSI generic device as sysfs shows it: vendor and model blank-padded to 8 and 16.
    void Generic(const std::string& name, const std::string& vendor, const std::string& model) {
        std::filesystem::create_directories(sg_ + "/" + name + "/device");
        Put(sg_ + "/" + name + "/device/vendor", (vendor + std::string(8, ' ')).substr(0, 8) + "\n");
        Put(sg_ + "/" + name + "/device/model", (model + std::string(16, ' ')).substr(0, 16) + "\n");
    }
    std::string usb_, sg_, drivers_;
};

TEST_F(CameraListTest, UserEntriesComeFirst) {
    ASSERT_TRUE(WriteCameraEntry("HalvikZOOM", "My Halvik", true));
    ASSERT_TRUE(WriteCameraEntry("OrvanZ", "Orvan Zoom", true));
    ::mkdir(user_.c_str(), 0700);
    // Both entries above went into "Used Cameras", the file's one section, so lines appended at
    // the end belong to it too.
    Put(user_ + "/ExtraCams.cams", Get(user_ + "/ExtraCams.cams") + "Bare\nNoComma=ids\n");
    const auto& list = BuildCameraList();
    ASSERT_EQ(list.size(), 4u + UsbKnownCameraTable().size());
    EXPECT_EQ(list[0].cameraId, "HalvikZOOM");
    EXPECT_EQ(list[0].acceptedIds, "HalvikZOOM");
    EXPECT_EQ(list[0].displayName, "My Halvik");
    EXPECT_EQ(list[1].displayName, "Orvan Zoom");
    // A line without "=" is a bare id with no accepted ids; without a comma, the whole value is
    // accepted ids and the name stays empty.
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
    // Cleaning leaves nothing of "==", and an entry with an empty id is refused.
    EXPECT_FALSE(WriteCameraEntry("==", "x", true));
}

TEST_F(CameraListTest, UnknownCameras) {
    char other[8];
    // Four lower-case hex digits, as sysfs writes idVendor: 0x2E7A plus 1 becomes "2e7b".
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
    // No rebuild is needed: the ignored entries take effect at the next search.
    EXPECT_EQ(FindUnknownCameras(), nullptr);

    // Without a built list nothing is accepted, so RostaneZ shows too.
    ReleaseCameraLists();
    // NewCamZ stays hidden because it is ignored in the file, which releasing the lists does not
    // touch.
    unknown = FindUnknownCameras();
    ASSERT_NE(unknown, nullptr);
    ASSERT_EQ(unknown->size(), 1u);
    EXPECT_EQ((*unknown)[0].cameraId, "RostaneZ");
}

TEST(KnownCamerasTest, ProductShortName) {
    const struct {
        const char* product;
        const char* name;
    } cases[] = {{"GorwinUZ DSC    ", "GorwinUZ"}, {"  Lead DSC", "  Lead"}, {"NoBlank", "NoBlank"},
                 {"ExactlySixteen!!Tail", "ExactlySixteen!!"}, {"", ""}, {"    ", "    "}};
    for (const auto& c : cases) EXPECT_EQ(ProductShortName(c.product), c.name) << c.product;
    // The length is given because a string built from the literal alone would end at the NUL.
    EXPECT_EQ(ProductShortName(std::string("Cut\0Rest", 8)), "Cut");
}

// SCSI generic devices of the maker (by their sysfs vendor) and the simulator's driver
// devices (by standard INQUIRY) join the USB devices; other vendors are left alone.
TEST_F(CameraListTest, UnknownScsiAndDriverDevices) {
    Generic("sg0", "KORVATH", "OrvanZ DSC");
    Generic("sg1", "OTHERCO", "OtherZ DSC");
    Generic("sg2", "KORVATH", "GorwinUZ DSC");  // known: dropped
    Generic("sg3", "KORVATH", "Ev=il;Z DSC");   // cleaned like every device text
    // The simulator adds two Varnel devices, which merge into one text, and a Gorwin that the
    // built-in table already accepts.
    camsimtest::CamSimProcess daemon({"--dir", drivers_, "--cameras", "3", "--profile", "varnel,gorwin,varnel"});
    ASSERT_EQ(daemon.FirstLine().rfind("ready", 0), 0u) << daemon.FirstLine();
    BuildCameraList();
    const auto* unknown = FindUnknownCameras();
    ASSERT_NE(unknown, nullptr);
    std::vector<std::string> ids;
    for (const auto& r : *unknown) ids.push_back(r.cameraId);
    // Byte order, not the order of discovery: sg3's "Ev=il;Z DSC" is shortened and cleaned to
    // EvilZ and comes first.
    EXPECT_EQ(ids, (std::vector<std::string>{"EvilZ", "OrvanZ", "VarnelZ"}));

    ASSERT_TRUE(WriteCameraEntry("VarnelZ", "Varnel", true));
    BuildCameraList();
    unknown = FindUnknownCameras();
    ASSERT_NE(unknown, nullptr);
    // VarnelZ is now in the rebuilt list, which leaves EvilZ and OrvanZ.
    EXPECT_EQ(unknown->size(), 2u);
}

}  // namespace
}  // namespace dravik
