// The USB camera over the USB control (YarvCtl in this process, over simulated cameras) and
// over a scripted control: initialisation with Type_S and the display name, the picture road,
// the code tables, the tag-record texts and the diagnostics records.
#include <gtest/gtest.h>

#include <cerrno>

#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "CamDataFixture.h"
#include "YarvCtl.h"
#include "PictureMaker.h"
#include "YarvFakeDevices.h"
#include "YarvTestDevices.h"
#include "app/CSeriesPicture.h"
#include "automation/AutomationDate.h"
#include "automation/DispatchBinding.h"
#include "automation/DispatchObject.h"
#include "automation/ManualClock.h"
#include "camera/CTagPictureInfo.h"
#include "camera/CYarvCamera.h"
#include "camera/CameraErrors.h"
#include "camera/DiagnosticsLog.h"
#include "camera/KnownCameras.h"
#include "errors/ReportError.h"
#include "registry/RegKey.h"

namespace dravik {
namespace {

using YARVCTLLib::YarvCtl;

// A USB control that answers set-up as told and fails the battery question with a code.
class FailingUsbControl : public zel::DispatchObject {
public:
    // The fields are read afresh at each call, so a test can change the control's answers while a
    // camera is already using it. A zero in either result field means success.
    int cameras = 1;
    int connectResult = 0;
    int batteryError = 0;
    std::string batteryWords = "battery";  // the description of its error
    int connects = 0;

    int InitControl() { return 0; }
    int getCount() { return cameras; }
    // The comma operator counts the attempt first and then gives the scripted result, so a refused
    // connect is counted too.
    int Connect(int) { return ++connects, connectResult; }
    int Disconnect(int) { return 0; }
    std::string getCamera(int) { return "GorwinUZ"; }
    int getBattery(int) {
        // The code travels as an error of the member and not as a return value, the opposite of
        // Connect, whose failure is its result. With batteryError at 0 the answer is a plain 80.
        if (batteryError) throw zel::ErrorRecord(batteryError, "test", batteryWords);
        return 80;
    }

protected:
    // Makes the plain C++ methods reachable through IDispatch under the names and DISPIDs of the
    // USB control, which lets CYarvCamera take this object in place of YarvCtl.
    const zel::DispatchTable& dispatchTable() const override {
        using B = zel::DispatchBinding;
        using C = FailingUsbControl;
        // Built once and shared by all instances: it holds member pointers and no state of one
        // object, so two controls in a test still answer from their own fields.
        static const zel::DispatchTable table(
            "FailingUsbControl",
            {B::method<&C::InitControl>("InitControl", YARVCTLLib::DISPID_InitControl),
             B::get<&C::getCount>("PropCameraCount", YARVCTLLib::DISPID_PropCameraCount),
             B::method<&C::Connect>("Connect", YARVCTLLib::DISPID_Connect, {"n"}),
             B::method<&C::Disconnect>("Disconnect", YARVCTLLib::DISPID_Disconnect, {"n"}),
             B::get<&C::getCamera>("PropConnectCamera", YARVCTLLib::DISPID_PropConnectCamera, {"n"}),
             B::get<&C::getBattery>("PropBattery", YARVCTLLib::DISPID_PropBattery, {"n"})},
            {});
        return table;
    }
};

// A camera picture without its EXIF block: the APP1 segments before the scan taken out.
std::vector<std::uint8_t> NoIsoJpeg() {
    korvath::sim::CaptureSettings settings;
    settings.quality = 1;
    std::vector<std::uint8_t> bytes = korvath::sim::PictureMaker::Make(settings, 1, true);
    // Starts behind the two bytes of the JPEG start marker, which has no length field. From there
    // each step must land on the 0xFF of a segment marker.
    std::size_t at = 2;
    // The walk ends at the scan marker 0xDA, because the compressed data after it is not made of
    // segments. It also ends when fewer than four bytes are left or a byte other than 0xFF stands
    // where a marker should be.
    while (at + 4 <= bytes.size() && bytes[at] == 0xFF && bytes[at + 1] != 0xDA) {
        // The length is big-endian and counts its own two bytes but not the marker's two. Bytes 00
        // 10 give 16, so the whole segment takes 18 bytes, which is why both branches below use 2
        // + length. After an erase the position stays, since the next segment has moved up to it.
        const std::size_t length = (static_cast<std::size_t>(bytes[at + 2]) << 8) | bytes[at + 3];
        if (bytes[at + 1] == 0xE1)
            bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        bytes.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
        else
            at += 2 + length;
    }
    return bytes;
}

// Gives each test its own registry file, system tree and fixed clock, and builds USB cameras over
// simulated devices. The tests reach the simulated side through devices_ and cameras_ and the log
// through Log().
class YarvCameraTest : public testing::CamDataFixture {
protected:
    void SetUp() override {
        // The base goes first because every path below is built on root_, which belongs to it.
        CamDataFixture::SetUp();
        registry_ = root_ + "/registry.db";
        ::setenv("ZEL_REGISTRY", registry_.c_str(), 1);
        sys_ = root_ + "/sys";
        std::filesystem::create_directories(sys_ + "/block");
        std::filesystem::create_directories(sys_ + "/bus/usb/devices");
        std::filesystem::create_directories(root_ + "/dev");
        Put(root_ + "/os-release", "NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
        // Sends the diagnostics to the made-up tree, so that the drives, USB devices and system
        // name in a record come from the test and not from the machine it runs on.
        SetDiagnosticsPlaces({sys_, root_ + "/os-release", root_ + "/dev"});
        SetUsbDeviceRoot(root_ + "/none");
        // This moment is what the golden record shows as "March 05, 2026 14:07:09".
        clock_.setNow(zel::AutomationDate::fromParts(2026, 3, 5, 14, 7, 9));
    }
    // Takes back the settings SetUp made outside the fixture object. Without this a later test in
    // the same process would inherit paths into this test's root. The base comes last, as it came
    // first in SetUp.
    void TearDown() override {
        ReleaseCameraLists();
        SetDiagnosticsPlaces({});
        SetUsbDeviceRoot("");
        ::unsetenv("ZEL_REGISTRY");
        CamDataFixture::TearDown();
    }
    // A null pointer makes the key but writes no value, which is a different state from an empty
    // Type_S. It does not remove a value that is already there, so a test that loops over cases
    // deletes the key first.
    static void SetTypeS(const std::string* value) {
        zel::RegKey key;
        key.Create(zel::HKEY_CURRENT_USER, "SOFTWARE\\Korvath\\Yarv\\SupportedCamera");
        if (value) key.SetString("Type_S", *value);
    }
    // The marker text comes back when the key cannot be opened, so a failed comparison shows that
    // case apart from an empty value.
    static std::string TypeS() {
        zel::RegKey key;
        std::string value = "<missing>";
        if (key.Open(zel::HKEY_CURRENT_USER, "SOFTWARE\\Korvath\\Yarv\\SupportedCamera") == 0)
            key.GetString("Type_S", value);
        return value;
    }
    // The accepted ids of the built-in table, comma-joined, as Type_S gains them.
    static std::string BuiltInIds() {
        std::string out;
        // Records with an empty id field are skipped, so no empty item or double comma arises. A
        // field is taken whole and may itself hold several ids joined by commas.
        for (const auto& r : UsbKnownCameraTable())
            if (*r.acceptedIds) out += (out.empty() ? "" : ",") + std::string(r.acceptedIds);
        return out;
    }
    // A USB camera over YarvCtl over simulated driver cameras of these profiles.
    std::unique_ptr<CYarvCamera> UsbCamera(const std::vector<std::string>& profiles) {
        // Each call replaces devices_ and cameras_, so cameras_[0] belongs to the camera built
        // last. A test that needs the simulated side of an earlier one must keep its own pointer.
        devices_ = std::make_shared<yarvtest::FakeDevices>();
        cameras_ = devices_->AddDriverCameras(profiles);
        auto control = YarvCtl::create(devices_, nullptr);
        return std::make_unique<CYarvCamera>(control.as<zel::IDispatch>());
    }
    std::string Log() { return Get(user_ + "/ErrorLog.txt"); }

    std::string registry_, sys_;
    zel::ManualClock clock_;
    // Must stay below clock_: members are built in the order of declaration, and this one takes
    // clock_ in its initialiser. In the reverse order of destruction it also goes before the clock
    // it refers to.
    zel::Clock::Scoped scopedClock_{clock_};
    std::shared_ptr<yarvtest::FakeDevices> devices_;
    std::vector<std::shared_ptr<korvath::sim::SimulatedCamera>> cameras_;
};

TEST_F(YarvCameraTest, InitialisationUpdatesTypeSAndNamesTheCamera) {
    struct Case {
        const char* before;  // nullptr: no value
        // The text expected in front of the built-in ids, with its comma. "A,B" therefore becomes
        // "A,B," followed by the ids. The GorwinUZ case does not use its entry, since the loop
        // builds that text on its own.
        const char* expected;
    } cases[] = {{nullptr, ""}, {"A,B", "A,B,"}, {"GorwinUZ", "GorwinUZ,"}};
    for (const Case& c : cases) {
        const std::string before = c.before ? c.before : "";
        {
            zel::RegKey key;
            key.Open(zel::HKEY_CURRENT_USER, "SOFTWARE\\Korvath\\Yarv", zel::KEY_ALL_ACCESS);
            // Each round must start without the value of the round before. SetTypeS with a null
            // pointer would leave the old one in place.
            key.DeleteTree("SupportedCamera");
        }
        SetTypeS(c.before ? &before : nullptr);
        auto camera = UsbCamera({"gorwin"});
        camera->InitCameraControl(false, nullptr);
        std::string expected = std::string(c.expected) + BuiltInIds();
        if (c.before && std::string(c.before) == "GorwinUZ") {
            // GorwinUZ is already a piece of the value, so its record adds nothing.
            expected = "GorwinUZ";
            // Starts from the existing id and adds the other records in table order, passing over
            // the one whose id field is exactly GorwinUZ. Simply appending BuiltInIds() would
            // expect that id twice.
            for (const auto& r : UsbKnownCameraTable())
                if (*r.acceptedIds && std::string(r.acceptedIds) != "GorwinUZ") expected += "," + std::string(r.acceptedIds);
        }
        EXPECT_EQ(TypeS(), expected) << before;
        EXPECT_EQ(camera->GetCameraModel(), "GorwinUZ");
        EXPECT_EQ(camera->GetDisplayName(), "Gorwin Ultra Zoom");
        EXPECT_EQ(camera->CameraNumber(), 0);
    }
}

TEST_F(YarvCameraTest, EachAcceptedIdJoinsTypeSUnlessItIsAlreadyAWholeItem) {
    // Splits at commas. An empty text gives no items, and a single comma at the end gives no empty
    // last item.
    const auto items = [](const std::string& text) {
        std::vector<std::string> out;
        std::stringstream in(text);
        for (std::string item; std::getline(in, item, ',');) out.push_back(item);
        return out;
    };
    struct Case {
        const char* before;    // Type_S before initialisation
        const char* used;      // a "Used Cameras" line of ExtraCams.cams, or none
        const char* wanted;    // the items Type_S begins with afterwards
    } cases[] = {
        // "UZ" is a piece of "GorwinUZ" but not one of its items.
        {"GorwinUZ", "UZ=UZ,Someone's UZ", "GorwinUZ,UZ"},
        // Letter case counts.
        {"gorwinuz", nullptr, "gorwinuz,OsmireZ/LomarrZ"},
        // Of a record with two ids only the missing one joins.
        {"RostaneZ", nullptr, "RostaneZ,OsmireZ/LomarrZ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        {
            zel::RegKey key;
            key.Open(zel::HKEY_CURRENT_USER, "SOFTWARE\\Korvath\\Yarv", zel::KEY_ALL_ACCESS);
            key.DeleteTree("SupportedCamera");
        }
        const std::string before = c.before;
        SetTypeS(&before);
        ::mkdir(user_.c_str(), 0700);
        // The file is written in every round, empty when the case has no line. Otherwise the UZ
        // entry of the first case would still be there in the later ones and join Type_S again.
        Put(user_ + "/ExtraCams.cams", c.used ? std::string("[Used Cameras]\r\n") + c.used + "\r\n" : std::string());
        auto camera = UsbCamera({"gorwin"});
        camera->InitCameraControl(false, nullptr);
        const std::vector<std::string> after = items(TypeS());
        const std::vector<std::string> wanted = items(c.wanted);
        // Has to stop the test when it fails: the next check builds a range of wanted.size() items
        // from the start of the list and would run past the end of a shorter one.
        ASSERT_GE(after.size(), wanted.size()) << TypeS();
        // Only the beginning is compared in order, because the rest depends on the built-in table.
        // The checks after it cover the rest by counting.
        EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(wanted.size())),
                  wanted)
            << TypeS();
        // Every built-in id is there once, every item once.
        for (const auto& id : items(BuiltInIds()))
            EXPECT_EQ(std::count(after.begin(), after.end(), id), 1) << id << " in " << TypeS();
        // A set drops repeats, so equal sizes mean that no item occurs twice, including those that
        // are not built-in ids.
        EXPECT_EQ(std::set<std::string>(after.begin(), after.end()).size(), after.size()) << TypeS();
    }
}

TEST_F(YarvCameraTest, AUsedCameraOfTheUserGetsItsDescription) {
    // The value holds the id and, after a comma, the description. Without a comma the camera is
    // still accepted by its id and its display name is empty.
    struct Case {
        const char* value;  // the "Used Cameras" value of VarnelZ
        const char* name;
    } cases[] = {{"VarnelZ,My Varnel", "My Varnel"}, {"VarnelZ", ""}};
    for (const Case& c : cases) {
        ::mkdir(user_.c_str(), 0700);
        Put(user_ + "/ExtraCams.cams", std::string("[Used Cameras]\r\nVarnelZ=") + c.value + "\r\n");
        auto camera = UsbCamera({"varnel"});
        camera->InitCameraControl(false, nullptr);
        EXPECT_EQ(camera->GetCameraModel(), "VarnelZ");
        EXPECT_EQ(camera->GetDisplayName(), c.name);
        // Type_S is not cleared between the two rounds, so the second one starts from what the
        // first wrote. The check therefore asks for presence and not for an exact text.
        EXPECT_NE(TypeS().find("VarnelZ"), std::string::npos);
        EXPECT_EQ(camera->Connect(), 1);
        EXPECT_EQ(camera->Disconnect(), 0);
    }
}

TEST_F(YarvCameraTest, NoCameraIsReportedAndLogged) {
    // With no profiles the control is real but has no camera to offer, so the failure comes from
    // initialisation itself. The folder is made before that call because the log is not written
    // without it.
    auto camera = UsbCamera({});
    ::mkdir(user_.c_str(), 0700);
    try {
        camera->InitCameraControl(true, nullptr);
        FAIL() << "no error";
    } catch (_Yarv_Error& e) {
        EXPECT_EQ(e.GetCode(), 255u);
        EXPECT_EQ(e.GetName(), "Unknown error");
        // rfind with position 0 can match only at the very start, so this is a prefix test that
        // leaves the rest of the context open.
        EXPECT_EQ(e.GetContext().rfind("Cannot connect to camera.\nMake sure camera is connected", 0), 0u);
    }
    // 75 is the length of the two expected lines: 56 and 15 characters, each with a two-byte line
    // end. What follows them in the record is not compared here.
    EXPECT_EQ(Log().substr(0, 75),
              "ERROR: Unknown error(0xFF) produced by InitCameraControl\r\nCamera: unknown\r\n");
}

TEST_F(YarvCameraTest, CaptureAndDownloadGiveTheCamerasOwnBytes) {
    SetTypeS(nullptr);
    auto camera = UsbCamera({"gorwin"});
    camera->InitCameraControl(false, nullptr);
    cameras_[0]->SetReadBlock(8192);
    std::vector<int> progress;
    camera->SetProgressHandler([&](int percent) { progress.push_back(percent); });
    // The count is taken before the capture and compared as a difference, so the test does not
    // depend on how many pictures the simulated card holds at the start.
    const int before = cameras_[0]->PictureCount();
    // Holds a connection open around capture and download. The other tests call Capture without
    // one, so both ways of use are covered, and the count of 0 at the end shows that nothing stays
    // open.
    camera->Connect();
    camera->Capture();
    const int count = cameras_[0]->PictureCount();
    // The count also serves as the number of the newest picture in the calls below, so the test
    // cannot go on if the capture added none.
    ASSERT_EQ(count, before + 1);
    const std::vector<std::uint8_t> expected = cameras_[0]->PictureBytes(count);
    CSeriesPicture item;
    EXPECT_EQ(camera->DownloadLastPicture(item), count);
    camera->Disconnect();
    // Equal lengths are required before the bytes are compared: std::equal reads expected.size()
    // bytes from the item and has no end of its own to stop at.
    ASSERT_EQ(item.GetLength(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), item.GetData()));
    EXPECT_EQ(cameras_[0]->PictureCount(), count) << "on the card until the caller has kept it";
    // Runs after Disconnect, so the erase has to manage without the caller's connection, and the
    // last check covers it as well.
    camera->EraseNumberedPicture(count);
    EXPECT_EQ(cameras_[0]->PictureCount(), count - 1);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    ASSERT_NE(item.GetInfo(), nullptr);
    EXPECT_FALSE(item.GetInfo()->GetDate().empty());
    EXPECT_EQ(camera->ConnectionCount(), 0);
}

TEST_F(YarvCameraTest, TheIsoTextIsThePicturesOwnExifValue) {
    SetTypeS(nullptr);
    auto camera = UsbCamera({"gorwin"});
    camera->InitCameraControl(false, nullptr);
    // The Gorwin's ISO code 4, "800" in its list, records ISO 50 in the picture.
    camera->SetIsoSpeed(4);
    camera->Capture();
    CSeriesPicture item;
    camera->DownloadLastPicture(item);
    ASSERT_NE(item.GetInfo(), nullptr);
    EXPECT_EQ(item.GetInfo()->GetIsoSpeed(), "50");
    // The caller owns what Clone returns, hence the unique_ptr. The copy must carry the picture's
    // ISO value too, or it would fall back to "800".
    std::unique_ptr<CPictureInfo> copy(item.GetInfo()->Clone());
    EXPECT_EQ(copy->GetIsoSpeed(), "50");
    // A picture without an ISO record shows the list's text of the code.
    cameras_[0]->SetNextPicture(NoIsoJpeg());
    // The ISO code is still 4 from the first capture. The two pictures differ in their EXIF block,
    // and that alone turns the text from "50" into "800".
    camera->Capture();
    CSeriesPicture plain;
    camera->DownloadLastPicture(plain);
    ASSERT_NE(plain.GetInfo(), nullptr);
    EXPECT_EQ(plain.GetInfo()->GetIsoSpeed(), "800");
}

TEST(YarvCameraTables, Mappings) {
    // Each pair is the input and the expected result. Modes 1 and 2 trade places and 3 stays,
    // while the unlisted modes 5 and 0 fall back to code 2.
    const int focusTo[][2] = {{1, 2}, {2, 1}, {3, 3}, {5, 2}, {0, 2}};
    for (auto [mode, code] : focusTo) EXPECT_EQ(CYarvCamera::FocusToControl(mode), code) << mode;
    // The way back has a different fallback: the unlisted codes 7 and 0 give mode 0. The mapping
    // is thus not a full inverse, since mode 5 goes to code 2 and comes back as mode 1.
    const int focusFrom[][2] = {{2, 1}, {1, 2}, {3, 3}, {7, 0}, {0, 0}};
    for (auto [code, mode] : focusFrom) EXPECT_EQ(CYarvCamera::FocusFromControl(code), mode) << code;
    const int programTo[][2] = {{0, 2}, {1, 1}, {2, 3}, {3, 4}, {9, 2}};
    for (auto [mode, code] : programTo) EXPECT_EQ(CYarvCamera::ProgramToControl(mode), code) << mode;
    const int programFrom[][2] = {{1, 1}, {2, 0}, {3, 2}, {4, 3}};
    for (auto [code, mode] : programFrom) {
        // Starts from a number that no row expects, so a call that reports success without setting
        // the mode is caught.
        int m = -5;
        EXPECT_TRUE(CYarvCamera::ProgramFromControl(code, m));
        EXPECT_EQ(m, mode);
    }
    // Here an unknown code is refused instead of replaced, and the caller's variable must keep its
    // value. In the other direction the unknown mode 9 gets the same code as mode 0.
    int untouched = 7;
    EXPECT_FALSE(CYarvCamera::ProgramFromControl(9, untouched));
    EXPECT_EQ(untouched, 7);
    // The rows sit on both sides of each boundary: 1 to 20 is type 1, 32 to 39 is type 2, and the
    // values next to them, 0, 21, 31 and 40, give 0.
    const int types[][2] = {{1, 1}, {20, 1}, {21, 0}, {31, 0}, {32, 2}, {39, 2}, {40, 0}, {0, 0}};
    for (auto [resolution, type] : types) EXPECT_EQ(CYarvCamera::PictureTypeOf(resolution), type) << resolution;
}

// Builds a 76-byte tag record from pairs of byte offset and value. Offsets may go up to 72, the
// last place where four bytes still fit. A field that is not given stays zero.
std::vector<std::uint8_t> Tag(std::initializer_list<std::pair<int, std::uint32_t>> fields, const char* date = "") {
    std::vector<std::uint8_t> tag(76, 0);
    for (auto [offset, value] : fields)
        for (int i = 0; i < 4; ++i) tag[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    // The date has bytes 20 to 39 and is copied without its terminator. A date of 20 characters
    // fills the field completely, so the reader cannot count on finding a zero there.
    std::memcpy(tag.data() + 20, date, std::min<std::size_t>(std::strlen(date), 20));
    return tag;
}

TEST(YarvCameraTables, TagRecordTexts) {
    // Each row builds one record and reads one text from it. Quotients use two neighbouring
    // fields: 10 over 600 gives "1/60 sec", 28 over 10 gives "2.8 " and -7 over 10 gives "-0.7". A
    // zero divisor gives "ERROR" instead of a division.
    struct Case {
        std::vector<std::uint8_t> tag;
        // The camera's setting, passed beside the record. The text starts with it and adds the
        // record's own value in brackets: setting 255 with value 9 reads "Cloudy(#9)", and setting
        // 0 with value 0 is just "Auto".
        int whiteBalance;
        std::string (CPictureInfo::*field)();
        const char* text;
    } cases[] = {
        {Tag({{4, 10}, {8, 600}}), 0, &CPictureInfo::GetExposureTime, "1/60 sec"},
        {Tag({{4, 1}, {8, 1}}), 0, &CPictureInfo::GetExposureTime, "1.000000 sec"},
        {Tag({{4, 0}, {8, 1}}), 0, &CPictureInfo::GetExposureTime, "0.000000 sec"},
        {Tag({{4, 1}, {8, 0}}), 0, &CPictureInfo::GetExposureTime, "ERROR"},
        {Tag({{12, 28}, {16, 10}}), 0, &CPictureInfo::GetAperture, "2.8 "},
        {Tag({{12, 28}, {16, 0}}), 0, &CPictureInfo::GetAperture, "ERROR"},
        {Tag({{40, static_cast<std::uint32_t>(-7)}, {44, 10}}), 0, &CPictureInfo::GetExposureBias, "-0.7"},
        {Tag({{60, 1}}), 0, &CPictureInfo::GetWhiteBalance, "Auto(Daylight)"},
        {Tag({{60, 0}}), 0, &CPictureInfo::GetWhiteBalance, "Auto"},
        {Tag({{60, 9}}), 255, &CPictureInfo::GetWhiteBalance, "Cloudy(#9)"},
        {Tag({{56, 5}}), 0, &CPictureInfo::GetMeteringMode, "Pattern"},
        {Tag({{56, 2}}), 0, &CPictureInfo::GetMeteringMode, "#2"},
        {Tag({{64, 0x0101}}), 0, &CPictureInfo::GetFlash, "Yes"},
        {Tag({{64, 0}}), 0, &CPictureInfo::GetFlash, "No"},
        {Tag({{64, 2}}), 0, &CPictureInfo::GetFlash, "#2"},
        {Tag({{0, 6}}), 0, &CPictureInfo::GetOrientation, "Right Top"},
        {Tag({{0, 9}}), 0, &CPictureInfo::GetOrientation, "#9"},
        {Tag({{68, 63}, {72, 10}}), 0, &CPictureInfo::GetFocalLength, "6.3  mm"},
        {Tag({}, "2026:03:05 14:07:09"), 0, &CPictureInfo::GetDate, "2026:03:05 14:07:09"},
        {Tag({}, "01234567890123456789"), 0, &CPictureInfo::GetDate, "01234567890123456789"},
    };
    for (auto& c : cases) {
        // The arguments after the two zeros are the picture size, the white balance setting, the
        // ISO code and the resolution. The later checks read them back as "1234 bytes", "800" for
        // code 4 and 7.
        CYarvPictureInfo info(c.tag, 0, 0, 10, c.whiteBalance, 4, 7);
        EXPECT_EQ((info.*c.field)(), c.text) << c.text;
    }
    // A short record reads as zeros beyond its end (an empty one too).
    CYarvPictureInfo empty(std::vector<std::uint8_t>{}, 0, 0, 0, 0, 0, 0);
    // With every field read as zero the divisor of the exposure time is zero as well, hence the
    // error text and not "0.000000 sec".
    EXPECT_EQ(empty.GetExposureTime(), "ERROR");
    EXPECT_EQ(empty.GetDate(), "");
    CYarvPictureInfo info(Tag({}), 0, 0, 1234, 0, 4, 7);
    EXPECT_EQ(info.GetIsoSpeed(), "800");
    // The picture's own ISO record wins over the code's text.
    info.SetExifIsoSpeed(50);
    EXPECT_EQ(info.GetIsoSpeed(), "50");
    // Zero stands for no ISO record, so setting it brings back the text of code 4.
    info.SetExifIsoSpeed(0);
    EXPECT_EQ(info.GetIsoSpeed(), "800");
    // The automatic setting names no speed of its own.
    CYarvPictureInfo automatic(Tag({}), 0, 0, 1234, 0, 0, 7);
    automatic.SetExifIsoSpeed(100);
    EXPECT_EQ(automatic.GetIsoSpeed(), "Auto");
    // Set before the copy is made, so the next check shows that Clone carries values that were not
    // given to the constructor. The caller supplies the format, which receives width and then
    // height.
    info.SetDimensions(640, 480);
    std::unique_ptr<CPictureInfo> copy(info.Clone());
    EXPECT_EQ(copy->GetDimensions("%dx%d"), "640x480");
    EXPECT_EQ(copy->GetSize("%d bytes"), "1234 bytes");
    EXPECT_EQ(copy->GetResolution(), 7);
    // The serial camera reads the whole flash field and has its own lists.
    CTresselPictureInfo serial(Tag({{64, 0x0101}, {56, 2}}), 0, 0, 1, 225, 4, 7);
    // 0x0101 is 257, and no entry of the serial list fits it. The USB class above answers "Yes" to
    // the same field.
    EXPECT_EQ(serial.GetFlash(), "#257");
    EXPECT_EQ(serial.GetMeteringMode(), "Center weighted average");
    EXPECT_EQ(serial.GetWhiteBalanceSetting(), "Preset");
    EXPECT_EQ(serial.GetIsoSpeed(), "#4");
}

TEST(YarvCameraTables, MethodNames) {
    // Expects the name between the dot and the opening bracket, so a whole call expression can be
    // given as the source of an error. A text with neither comes back unchanged.
    const char* cases[][2] = {{"return m_Yarv.GetPropFlash(m_nCamNo)", "GetPropFlash"},
                              {"m_Yarv.Capture(m_nCamNo)", "Capture"},
                              {"Connect", "Connect"},
                              {"InitCameraControl", "InitCameraControl"}};
    for (auto& c : cases) EXPECT_EQ(DiagnosticsMethodName(c[0]), c[1]);
}

TEST_F(YarvCameraTest, GoldenRecordOfAFailedCapture) {
    // Three drives cover the cases of the record: sda is not removable and is left out, sdb is
    // removable with size 0 and counts as not ready, sdc has a size and counts as ready.
    std::filesystem::create_directories(sys_ + "/block/sda");
    Put(sys_ + "/block/sda/removable", "0\n");
    std::filesystem::create_directories(sys_ + "/block/sdb");
    Put(sys_ + "/block/sdb/removable", "1\n");
    Put(sys_ + "/block/sdb/size", "0\n");
    std::filesystem::create_directories(sys_ + "/block/sdc");
    Put(sys_ + "/block/sdc/removable", "1\n");
    Put(sys_ + "/block/sdc/size", "2048\n");
    std::filesystem::create_directories(sys_ + "/bus/usb/devices/1-4");
    Put(sys_ + "/bus/usb/devices/1-4/idVendor", "2e7a\n");
    Put(sys_ + "/bus/usb/devices/1-4/product", "GorwinUZ\n");
    // This second USB device must not show up in the expected list, which names 1-4 alone.
    std::filesystem::create_directories(sys_ + "/bus/usb/devices/1-5");
    Put(sys_ + "/bus/usb/devices/1-5/idVendor", "1d6b\n");
    std::filesystem::create_directories(sys_ + "/bus/usb/drivers/usb-storage/1-4:1.0");
    // A plain file beside the device entry in the driver's folder. It must not be listed as a
    // camera either.
    Put(sys_ + "/bus/usb/drivers/usb-storage/bind", "");
    const std::string initial = "GorwinUZ";
    SetTypeS(&initial);
    auto camera = UsbCamera({"gorwin"});
    camera->InitCameraControl(false, nullptr);
    ::mkdir(user_.c_str(), 0700);
    korvath::sim::CameraFault nak;
    nak.kind = korvath::sim::CameraFault::Kind::Answer;
    nak.byte = 0x15;
    nak.op = "command";
    nak.number = 2;
    nak.count = 100;
    // Added only after initialisation, which talks to the camera as well and would otherwise meet
    // the fault before Capture does.
    cameras_[0]->AddFault(nak);
    try {
        camera->Capture();
        FAIL() << "no error";
    } catch (_Yarv_Error& e) {
        EXPECT_EQ(e.GetCode(), 14u);
        EXPECT_EQ(e.GetContext(), "");
    }
    // Two parts are worked out at run time: the administrator line depends on who runs the test,
    // and Type_S already holds the ids that initialisation added.
    const std::string expected =
        "ERROR: YARV_NAK1_RESPONSE(0xE) produced by Capture\r\n"
        "Camera: GorwinUZ\r\n"
        "March 05, 2026 14:07:09\r\n"
        "OS: Debian GNU/Linux 12 (bookworm)\r\n" +
        std::string(IsAdministrator() ? "User IS Administrator\r\n" : "User is NOT Administrator\r\n") +
        "Removable Drive: \"/dev/sdb\" is NOT ready - is this Camera drive in PC mode? Than it is OK\r\n"
        "Removable Drive: \"/dev/sdc\" IS READY - is this Camera drive NOT in PC mode? Than it is NOT OK\r\n"
        "Type_S=" + TypeS() + "\r\n"
        "Installed Cameras (LocationInformation):\r\n"
        "    1-4 GorwinUZ\r\n"
        "Installed Cameras in USBSTOR:\r\n"
        "    1-4:1.0\r\n"
        "\r\n";
    EXPECT_EQ(Log(), expected);
    // The mask keeps the nine permission bits, and these must be exactly read and write for the
    // owner, with nothing for group or others.
    EXPECT_EQ(std::filesystem::status(user_ + "/ErrorLog.txt").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// The log is written only into a regular file of its own name: a named pipe nobody reads, a
// folder or a link there leaves the record unwritten at once (no wait for a reader) and the
// thing at the name as it was.
TEST_F(YarvCameraTest, TheLogIsWrittenOnlyIntoARegularFile) {
    ::mkdir(user_.c_str(), 0700);
    const std::string log = user_ + "/ErrorLog.txt";
    const std::string elsewhere = root_ + "/elsewhere.txt";
    Put(elsewhere, "kept");
    struct Case {
        const char* what;
        // The assertions inside these functions need a void return type. A failure there leaves
        // the lambda and not the test body, which goes on to the checks.
        std::function<void()> make;
    } cases[] = {
        {"a named pipe", [&] { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); }},
        {"a folder", [&] { ASSERT_EQ(::mkdir(log.c_str(), 0700), 0); }},
        {"a link", [&] { ASSERT_EQ(::symlink(elsewhere.c_str(), log.c_str()), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the round before left at the name, whatever its kind. A link is removed
        // itself and not followed, so the file it points to survives for the check below.
        std::filesystem::remove_all(log);
        c.make();
        EXPECT_FALSE(WriteDiagnosticsRecord("record\r\n"));
        EXPECT_EQ(Get(elsewhere), "kept");
    }
    std::filesystem::remove_all(log);
    // With the name free again the same call succeeds, which shows that the refusals came from
    // what stood at the name.
    EXPECT_TRUE(WriteDiagnosticsRecord("record\r\n"));
    EXPECT_EQ(Log(), "record\r\n");
}

TEST_F(YarvCameraTest, ScriptedFailuresAreLoggedOncePerFailure) {
    // The test keeps its own pointer beside the camera's, so that it can change the scripted
    // answers after the camera has been initialised.
    auto control = zel::makeObject<FailingUsbControl>();
    CYarvCamera camera{zel::ComPtr<zel::IDispatch>(control)};
    camera.InitCameraControl(false, nullptr);
    ::mkdir(user_.c_str(), 0700);

    control->batteryError = 0x80040000 | 4;  // the camera code is the low 16 bits
    // The same failure twice in a row must give two records; the log does not merge repeats.
    for (int i = 0; i < 2; ++i) {
        try {
            camera.GetBatteryLevel();
            FAIL() << "no error";
        } catch (_Yarv_Error& e) {
            EXPECT_EQ(e.GetCode(), 4u);
        }
    }
    // GetBatteryLevel connects before it asks. The battery error is still set, but the refused
    // connect comes first, so the code is 7 and the log names Connect.
    control->connectResult = 7;
    try {
        camera.GetBatteryLevel();
        FAIL() << "no error";
    } catch (_Yarv_Error& e) {
        EXPECT_EQ(e.GetCode(), 7u);
        EXPECT_EQ(e.GetContext(), "Cannot connect to camera.");
    }
    const std::string log = Log();
    std::vector<std::string> firstLines;
    // Collects the first line of each record. The position is set inside the condition, and the
    // step of one keeps the next search from finding the same place again.
    for (size_t at = 0; (at = log.find("ERROR: ", at)) != std::string::npos; ++at)
        firstLines.push_back(log.substr(at, log.find("\r\n", at) - at));
    EXPECT_EQ(firstLines, (std::vector<std::string>{"ERROR: Communication failure(0x4) produced by GetPropBattery",
                                                    "ERROR: Communication failure(0x4) produced by GetPropBattery",
                                                    "ERROR: YARV_BAD_CLOSE(0x7) produced by Connect"}));
    // Every record ends with an empty line.
    EXPECT_EQ(log.substr(log.size() - 4), "\r\n\r\n");
}

TEST_F(YarvCameraTest, WithoutCamDataNothingIsWrittenAndTheErrorStillComes) {
    auto control = zel::makeObject<FailingUsbControl>();
    CYarvCamera camera{zel::ComPtr<zel::IDispatch>(control)};
    ::mkdir(user_.c_str(), 0700);
    camera.InitCameraControl(false, nullptr);
    // Removed after initialisation, so that the folder is missing just when the failure is to be
    // logged. The caller must still get the camera's error, and the log must not create the folder
    // again.
    std::filesystem::remove_all(user_);
    control->batteryError = 12;
    EXPECT_THROW(camera.GetBatteryLevel(), _Yarv_Error);
    EXPECT_FALSE(std::filesystem::exists(user_));
    // A link in the log's place is never followed.
    ::mkdir(user_.c_str(), 0700);
    Put(root_ + "/elsewhere", "kept");
    std::filesystem::create_symlink(root_ + "/elsewhere", user_ + "/ErrorLog.txt");
    // The battery error is still 12, so the same call fails once more, this time with a folder
    // present and a link where the log belongs.
    EXPECT_THROW(camera.GetBatteryLevel(), _Yarv_Error);
    EXPECT_EQ(Get(root_ + "/elsewhere"), "kept");
}

// The codes of the USB control beyond the table's own: each has its words, and the box says
// what kept or lost the camera under the number scripts and callers know. Every code comes as
// the control gives it: as the error of a member (its description the context where it says
// why the camera was kept from Dravik: the busy error, a failed request and the system's
// refusals; never a one-word name or words that repeat the code's name) or as the result of
// Connect. The diagnostics log names them alike.
TEST_F(YarvCameraTest, TheBoxesSayWhatKeptOrLostTheCamera) {
    // fromConnect decides which scripted field gets the code and which camera method is called.
    // Where the box has a second line, that line is the error's context.
    struct Case {
        std::uint32_t code;
        bool fromConnect;
        std::string box;
        std::string words = "battery";  // the member's description
    };
    const std::string claim = "the camera is not used: its claim file drv/yarv0.claim cannot be written (";
    const Case cases[] = {
        {2, false, "Error: The camera stopped answering or was disconnected(0x02)\n"},
        {30, false, "Error: Another program is using the camera(0x1e)\n"},
        {31, false, "Error: The camera cancelled the transfer(0x1f)\n"},
        {32, false, "Error: A request to the camera failed(0x20)\n"},
        {30, true, "Error: Another program is using the camera(0x1e)\nCannot connect to camera."},
        {2, true, "Error: The camera stopped answering or was disconnected(0x02)\nCannot connect to camera."},
        {35, false, "Error: The system refused a file the camera needs(0x23)\n" + claim + std::strerror(ENOSPC) + ")",
         claim + std::strerror(ENOSPC) + ")"},
        {32, false, "Error: A request to the camera failed(0x20)\n" + claim + std::strerror(EIO) + ")",
         claim + std::strerror(EIO) + ")"},
        {30, false,
         "Error: Another program is using the camera(0x1e)\nanother program may be using the camera: its claim file "
         "drv/yarv0.claim is a folder",
         "another program may be using the camera: its claim file drv/yarv0.claim is a folder"},
        {30, false, "Error: Another program is using the camera(0x1e)\n", "another program is using the camera"},
        {32, false, "Error: A request to the camera failed(0x20)\n", "YARV_ASPI_REQUEST_FAILED"},
        {14, false, "Error: YARV_NAK1_RESPONSE(0x0e)\n", "the camera answered NAK to register 4"},
    };
    ::mkdir(user_.c_str(), 0700);
    for (const Case& c : cases) {
        auto control = zel::makeObject<FailingUsbControl>();
        CYarvCamera camera{zel::ComPtr<zel::IDispatch>(control)};
        camera.InitCameraControl(false, nullptr);
        // Initialisation may run in each round, but the log must hold this case alone, or a name
        // left by an earlier case would satisfy the search below.
        std::filesystem::remove(user_ + "/ErrorLog.txt");
        (c.fromConnect ? control->connectResult : control->batteryError) = static_cast<int>(c.code);
        control->batteryWords = c.words;
        try {
            c.fromConnect ? camera.Connect() : camera.GetBatteryLevel();
            ADD_FAILURE() << c.code << ": no error";
        } catch (_Yarv_Error& e) {
            EXPECT_EQ(e.GetCode(), c.code);
            EXPECT_EQ(ErrorReportText(e), c.box) << c.code;
        }
        // Cuts the name out of the expected box: 7 is the length of "Error: ", and the name ends
        // at "(0x". The digits are left out since box and log write them differently, 0x0e against
        // 0xE.
        const std::string name = c.box.substr(7, c.box.find("(0x") - 7);
        EXPECT_NE(Log().find("ERROR: " + name + "(0x"), std::string::npos) << c.code << ": " << Log();
    }
}

// The system refuses the camera's device to the program (too many open files: the limit set
// with ulimit -n, or memory), or the lock file discovery waits on (a folder Dravik may not write:
// read-only, no permission, the quota used up, no space to make the file; a disk error, a file
// system without locks, which are a failed request): the camera layer lists the camera and tells
// the system's reason, and the box names it with the file and the system's words, never the disk
// space or another program.
TEST_F(YarvCameraTest, TheSystemsRefusalIsWhatTheBoxSays) {
    // Chooses the step at which the system refuses: opening the device, writing to it, or taking
    // its lock file. The first two are set by error number, the third by a device put in front of
    // the real one.
    enum class Where { Discovery, Connection, LockFile };
    struct Case {
        const char* what;
        Where where;
        int error;
        std::string name;  // the box's first line
        std::string file;  // what the system refused: the device or its lock file
        std::string refusal = "cannot be opened";
    };
    // The codes in the boxes are hexadecimal: 0x20 to 0x23 are the numbers 32 to 35 of the error
    // name table.
    const std::string tooMany = "Error: Too many open files: the system lets Dravik open no more(0x21)";
    const std::string refused = "Error: The system refused a file the camera needs(0x23)";
    const std::string failed = "Error: A request to the camera failed(0x20)";
    const Case cases[] = {
        {"too many open files from the start", Where::Discovery, EMFILE, tooMany, "its device drv/yarv0"},
        {"too many open files at the connection", Where::Connection, EMFILE, tooMany, "its device drv/yarv0"},
        {"no memory at the connection", Where::Connection, ENOMEM, "Error: Not enough memory for the camera(0x22)",
         "its device drv/yarv0"},
        {"a read-only folder", Where::LockFile, EROFS, refused, "its lock file drv/yarv0.lock"},
        {"no permission", Where::LockFile, EACCES, refused, "its lock file drv/yarv0.lock"},
        {"the quota used up", Where::LockFile, EDQUOT, refused, "its lock file drv/yarv0.lock"},
        {"a full disk", Where::LockFile, ENOSPC, refused, "its lock file drv/yarv0.lock"},
        {"a disk error", Where::LockFile, EIO, failed, "its lock file drv/yarv0.lock"},
        {"a file system without locks", Where::LockFile, ENOLCK, failed, "its lock file drv/yarv0.lock",
         "cannot be locked"},
    };
    ::mkdir(user_.c_str(), 0700);
    for (const Case& c : cases) {
        auto camera = UsbCamera({"gorwin"});
        if (c.where == Where::LockFile) {
            // The wrapper is given the simulated device first and then takes its place in the map.
            // The other way round it would wrap itself.
            auto lock = std::make_shared<yarvtest::LockingDevice>(devices_->devices["drv/yarv0"]);
            devices_->devices["drv/yarv0"] = lock;
            lock->refuse = true;
            // The same pieces, file, refusal and system text, make up the expected box below, so
            // the test checks that the reason arrives unchanged behind "Cannot connect to camera:
            // ".
            lock->problem = c.file + " " + c.refusal + " (" + std::strerror(c.error) + ")";
            lock->systemError = c.error;
        } else {
            (c.where == Where::Discovery ? devices_->openErrors : devices_->writeErrors)["drv/yarv0"] = c.error;
        }
        // Starting connects the camera to learn its name: the box comes from there.
        try {
            camera->InitCameraControl(false, nullptr);
            ADD_FAILURE() << c.what << ": no error";
        } catch (_Yarv_Error& e) {
            EXPECT_EQ(ErrorReportText(e), c.name + "\nCannot connect to camera: " + c.file + " " + c.refusal + " (" +
                                              std::strerror(c.error) + ").")
                << c.what;
        }
        // A refusal at discovery or at the lock file comes before any traffic, so the camera's own
        // log must be empty. The connection cases are left out of this check.
        if (c.where != Where::Connection) {
            EXPECT_TRUE(cameras_[0]->Log().empty()) << c.what << ": nothing reached the camera";
        }
    }
}

// A camera the control will not use (its answer is no camera of the supported camera list:
// here the generic camera, which no entry of Dravik's table names) refuses the connect with 5:
// the box and the diagnostics log say the camera cannot be used and why, never that the disk
// is full (the table's name of 5).
TEST_F(YarvCameraTest, ACameraNotOnTheSupportedListIsNamedAsSuchNotAsAFullDisk) {
    ::mkdir(user_.c_str(), 0700);
    auto camera = UsbCamera({"generic"});
    try {
        camera->InitCameraControl(false, nullptr);
        ADD_FAILURE() << "no error";
    } catch (_Yarv_Error& e) {
        EXPECT_EQ(e.GetCode(), 5u);
        const std::string box = ErrorReportText(e);
        // Compares only up to the bracket, since what follows it describes the device. The reason
        // is looked for separately.
        EXPECT_EQ(box.rfind("Error: The camera cannot be used(0x05)\nCannot connect to camera: the device drv/yarv0 (", 0),
                  0u)
            << box;
        EXPECT_NE(box.find("is no camera of the supported camera list"), std::string::npos) << box;
        EXPECT_EQ(box.find("disk space"), std::string::npos) << box;
    }
    EXPECT_NE(Log().find("ERROR: The camera cannot be used(0x5) produced by Connect"), std::string::npos) << Log();
    EXPECT_EQ(Log().find("disk space"), std::string::npos) << Log();
}

TEST(YarvCameraTables, ErrorNames) {
    // Codes outside the known names, such as 36 and 254, have an empty name, while 255 has words
    // of its own.
    const std::pair<std::uint32_t, const char*> yarv[] = {{0, ""},
                                                          {14, "YARV_NAK1_RESPONSE"},
                                                          {29, "Not Initialized"},
                                                          {30, "Another program is using the camera"},
                                                          {33, "Too many open files: the system lets Dravik open no more"},
                                                          {34, "Not enough memory for the camera"},
                                                          {35, "The system refused a file the camera needs"},
                                                          {36, ""},
                                                          {254, ""},
                                                          {255, "Unknown error"}};
    for (auto [code, name] : yarv) {
        _Yarv_Error e(code, "");
        EXPECT_EQ(e.GetName(), name) << code;
        // Whether there is a code depends on the number and not on the name: 36 has no name and
        // still counts as a code, 0 does not.
        EXPECT_EQ(e.HasCode(), code != 0);
    }
    // The serial camera's codes have their own table, and equal numbers differ: 0 is "Unknown
    // error" here but empty for the USB camera, and 255 is "Other error".
    const std::pair<std::uint32_t, const char*> tressel[] = {
        {0, "Unknown error"}, {13, "Bad responce received from camera"}, {22, ""}, {101, "Memory error"},
        {102, "Wrong preview number"}, {255, "Other error"}};
    for (auto [code, name] : tressel) EXPECT_EQ(_Tressel_Error(code, "").GetName(), name) << code;
}

}  // namespace
}  // namespace dravik
