/*
 * Checks what the camera class does above its control: counted connections, settings sent with a
 * capture, downloading and erasing pictures, and capture profiles written, checked and applied.
 * TestCamera runs over a ScriptedControl that logs calls as text, fails those named in its failing
 * map and keeps its pictures in card. Comparing the whole log therefore proves both the order of
 * the exchanges and the absence of others, which is why tests clear it after their preparation.
 * Files enter only in the last fixture, which reads profiles from a temporary folder.
 */
#include <gtest/gtest.h>

#include "CamDataFixture.h"
#include "RecordingCamera.h"
#include "ScriptedControl.h"
#include "app/CSeriesPicture.h"
#include "camera/CControlCamera.h"
#include "camera/CProfileBuffer.h"
#include "errors/_kor_take_error.h"
#include "pictures/CPictureInfo.h"

namespace dravik {
namespace {

using testing::ScriptedControl;
using namespace testing;

class CameraCoreTest : public ::testing::Test {
protected:
    // Declared before camera because members are initialised in that order and camera is built
    // from it.
    zel::ComPtr<ScriptedControl> control = zel::makeObject<ScriptedControl>();
    TestCamera camera{control};
};

TEST_F(CameraCoreTest, CountedConnection) {
    EXPECT_EQ(camera.Connect(), 1);
    EXPECT_EQ(camera.Connect(), 2);
    EXPECT_EQ(camera.Disconnect(), 1);
    EXPECT_EQ(camera.Disconnect(), 0);
    // A disconnect at count 0 returns 0 without reaching the control, so controlDisconnects below
    // is still 1.
    EXPECT_EQ(camera.Disconnect(), 0);
    EXPECT_EQ(camera.controlConnects, 1);
    EXPECT_EQ(camera.controlDisconnects, 1);

    // A refused disconnect keeps the connection until a later one succeeds.
    camera.Connect();
    camera.disconnectResult = 7;
    EXPECT_EQ(camera.Disconnect(), 1);
    camera.disconnectResult = 0;
    EXPECT_EQ(camera.Disconnect(), 0);
    // The first release, the refused attempt and the one that succeeded: a refused attempt is
    // counted as well.
    EXPECT_EQ(camera.controlDisconnects, 3);

    // A refused connect throws and leaves the count at 0.
    camera.connectResult = 0x1234;
    try {
        camera.Connect();
        FAIL();
    } catch (CameraError& e) {
        EXPECT_EQ(e.GetCode(), 0x1234u);
        EXPECT_EQ(e.GetContext(), "Cannot connect to camera.");
    }
    EXPECT_EQ(camera.ConnectionCount(), 0);
}

TEST_F(CameraCoreTest, AFailureUnderAnOuterConnectionReleasesIt) {
    camera.Connect();
    control->failing["Capture"] = static_cast<int>(0x800A0000u | 0x1F42);
    try {
        camera.Capture();
        FAIL();
    } catch (CameraError& e) {
        EXPECT_EQ(e.GetCode(), 0x1F42u);  // the low 16 bits of the error number
        EXPECT_EQ(e.GetContext(), "");
    }
    // The error takes the caller's own Connect with it: the count falls to 0 and the control is
    // released once, so callers must not rely on their connection after a failure.
    EXPECT_EQ(camera.ConnectionCount(), 0);
    EXPECT_EQ(camera.controlDisconnects, 1);
    // The name of the failed operation goes into the report, while the exception's context stays
    // empty.
    ASSERT_EQ(camera.reported.size(), 1u);
    EXPECT_EQ(camera.reported[0].second, "Capture");
    EXPECT_EQ(camera.Disconnect(), 0);  // the outer disconnect changes nothing
    EXPECT_EQ(camera.controlDisconnects, 1);
}

TEST_F(CameraCoreTest, CachedSettingsArePushedBeforeEveryCapture) {
    camera.Capture();
    EXPECT_EQ(control->calls, (std::vector<std::string>{"Capture"}));
    EXPECT_EQ(camera.GetMetering(), 5);

    // The setter throws, yet 3 stays cached. Both captures below then send it without another
    // SetWhiteBalance, which shows that the value is pushed each time and not just once after a
    // change.
    control->failing["WhiteBalance"] = 0x1F40;
    EXPECT_THROW(camera.SetWhiteBalance(3), CameraError);
    EXPECT_EQ(camera.GetWhiteBalance(), 3);
    control->failing.clear();
    control->calls.clear();
    camera.Capture();
    camera.Capture();
    EXPECT_EQ(control->calls, (std::vector<std::string>{"WhiteBalance=3", "Capture", "WhiteBalance=3",
                                                        "Capture"}));
    EXPECT_EQ(camera.ConnectionCount(), 0);
}

TEST_F(CameraCoreTest, LcdModeIsCached) {
    EXPECT_FALSE(camera.IsLcdOn());
    camera.LcdOn();
    control->calls.clear();
    EXPECT_TRUE(camera.IsLcdOn());
    EXPECT_TRUE(control->calls.empty());
    camera.LcdOff();
    EXPECT_FALSE(camera.IsLcdOn());
    // The log was cleared after LcdOn and holds just LcdOff's own call, so neither query reached
    // the control. Mode 1 is off; the profile tests switch the display on with 2.
    EXPECT_EQ(control->calls, (std::vector<std::string>{"LcdMode=1"}));
}

TEST_F(CameraCoreTest, DownloadLastPictureTakesTheNewestAndLeavesItForTheCallerToErase) {
    // The fourth byte marks the picture with its index, 0 to 4. Picture numbers start at 1, so
    // number 5 is the one marked 4.
    for (int i = 0; i < 5; ++i) control->card.push_back({0xFF, 0xD8, 0xFF, static_cast<std::uint8_t>(i), 0xFF, 0xD9});
    // The picture's info takes its white balance from this cached value, hence the "2" expected
    // below although the download itself sends no WhiteBalance call.
    camera.SetWhiteBalance(2);
    control->calls.clear();
    CSeriesPicture item;
    EXPECT_EQ(camera.DownloadLastPicture(item), 5);
    EXPECT_EQ(control->calls,
              (std::vector<std::string>{"PictureCount", "CurrentPicture=5", "GetTagRecord", "PictureSize",
                                        "GetPicture 6", "Resolution"}));
    EXPECT_EQ(control->card.size(), 5u) << "the picture stays on the card until it is kept";
    EXPECT_EQ(camera.lastTag.size(), 76u);
    EXPECT_EQ(item.GetLength(), 6u);
    ASSERT_NE(item.GetInfo(), nullptr);
    EXPECT_EQ(item.GetInfo()->GetWhiteBalance(), "2");
    EXPECT_EQ(camera.ConnectionCount(), 0);

    // The caller erases exactly that picture, selected and erased in one connection, even when
    // a newer one has come meanwhile.
    control->card.push_back({0xFF, 0xD8, 0xFF, 9, 0xFF, 0xD9});
    control->calls.clear();
    const int before = camera.controlConnects;
    camera.EraseNumberedPicture(5);
    EXPECT_EQ(control->calls, (std::vector<std::string>{"CurrentPicture=5", "ErasePicture"}));
    EXPECT_EQ(camera.controlConnects, before + 1);
    ASSERT_EQ(control->card.size(), 5u);
    EXPECT_EQ(control->card.back()[3], 9) << "the newer picture stays";
    // Index 3 is picture number 4, the neighbour of the erased one; its mark shows that it was
    // left alone.
    EXPECT_EQ(control->card[3][3], 3);
    EXPECT_EQ(camera.ConnectionCount(), 0);

    // A failed transfer passes the error on.
    control->failing["GetPicture"] = 0x1F43;
    control->calls.clear();
    EXPECT_THROW(camera.DownloadLastPicture(item), CameraError);
    // The card still holds its five pictures, so a failed transfer erases nothing.
    EXPECT_EQ(control->card.size(), 5u);
}

// The text is built from pointer and length, so it does not depend on a terminating null in the
// buffer.
std::string Text(const CProfileBuffer& b) {
    std::uint32_t n = 0;
    const std::uint8_t* p = b.Get(n);
    return std::string(reinterpret_cast<const char*>(p), n);
}

CProfileBuffer Buffer(const std::string& text) {
    CProfileBuffer b;
    b.Set(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<std::uint32_t>(text.size()));
    return b;
}

TEST_F(CameraCoreTest, ProfileLinesFollowTheProgramMode) {
    camera.SetModel("TamricZ");
    // The bias is expected in exactly those modes that do not write both aperture and exposure
    // time: 0, 2 and 3.
    struct Case {
        int mode;
        bool aperture, exposureTime, bias;
    } cases[] = {{0, false, false, true}, {1, true, true, false}, {2, true, false, true}, {3, false, true, true}};
    for (const auto& c : cases) {
        camera.mode = c.mode;
        CProfileBuffer b;
        camera.WriteCaptureProfile(b);
        std::string t = Text(b);
        // rfind with position 0 can match at the start only, which makes this a test for the
        // prefix.
        EXPECT_EQ(t.rfind("CPFFv001\r\nCamType=TamricZ\r\nLcdMode=1\r\n", 0), 0u) << t;
        EXPECT_EQ(t.find("Aperture=28\r\n") != std::string::npos, c.aperture) << c.mode;
        EXPECT_EQ(t.find("ExposureTime=25000\r\n") != std::string::npos, c.exposureTime) << c.mode;
        EXPECT_EQ(t.find("ExpoBias=0\r\n") != std::string::npos, c.bias) << c.mode;
        // The position line depends on the focus code: it is absent here and appears below once
        // the code is 3.
        EXPECT_EQ(t.find("FocusPosition"), std::string::npos);
        EXPECT_EQ(camera.ConnectionCount(), 0);
    }
    camera.focusCode = 3;
    // With exposureFails set the profile falls back to mode 0 and its bias line, although the
    // camera's mode is 1.
    camera.exposureFails = true;
    camera.mode = 1;
    CProfileBuffer b;
    camera.WriteCaptureProfile(b);
    std::string t = Text(b);
    EXPECT_NE(t.find("ProgramMode=0\r\nExpoBias=0\r\n"), std::string::npos) << t;
    EXPECT_NE(t.find("FocusMode=3\r\nFocusPosition=50\r\n"), std::string::npos) << t;
    EXPECT_EQ(t.substr(t.size() - 2), "\r\n");
}

TEST_F(CameraCoreTest, ProfileHeaderAndCameraType) {
    camera.SetModel("TamricZ");
    // The header must match in case, while the camera type need not: "tamricz" is accepted for
    // TamricZ, but "cpffv001" is not taken as a profile. Version 002 is accepted and 101 is
    // refused with a message of its own.
    struct Case {
        const char* text;
        const char* error;  // nullptr: accepted
    } cases[] = {
        {"CPFFv002\r\nCamType=tamricz\r\nFlash=1\r\n", nullptr},
        {"CPFFv101\r\nFlash=1\r\n", "This version of Capture Profile format is not supported."},
        {"cpffv001\r\nFlash=1\r\n", "This is not a Capture Profile format."},
        {"", "This is not a Capture Profile format."},
        {"CPFFv001\r\nFlash=1\r\nCamType=GorwinUZ\r\n", "Caprute Profile was saved for a different camera type."},
    };
    for (const auto& c : cases) {
        camera.flash = 0;
        control->calls.clear();
        CProfileBuffer b = Buffer(c.text);
        if (!c.error) {
            camera.ReadCaptureProfile(b);
            EXPECT_EQ(camera.flash, 1) << c.text;
            continue;
        }
        try {
            camera.ReadCaptureProfile(b);
            ADD_FAILURE() << c.text;
        } catch (CameraError& e) {
            EXPECT_EQ(e.GetCode(), 255u);
            EXPECT_EQ(e.GetContext(), c.error);
        }
        // In the last case Flash=1 stands before the wrong CamType. Flash staying 0 shows that the
        // type is looked up in the whole text before any line is applied.
        EXPECT_TRUE(control->calls.empty()) << "nothing applied: " << c.text;
        EXPECT_EQ(camera.flash, 0);
    }
}

TEST_F(CameraCoreTest, ProfileSettingsAreApplied) {
    camera.SetModel("TamricZ");
    // Plain "\n" endings, an empty line and the lower-case key "expobias" are accepted; an unknown
    // key, an empty value and a line without "=" do not make the profile fail.
    CProfileBuffer b = Buffer(
        "CPFFv001\n\nCamType=TamricZ\nLcdMode=2\nProgramMode=2\nAperture=40\nexpobias=-7\n"
        "IsoSpeed=3\nWhiteBalance=1\nMetering=3\nResolution=8\nOpticalZoom=100\nFocusMode=3\n"
        "FocusPosition=80\nUnknown=5\nNoValue=\nNoEquals\n");
    camera.ReadCaptureProfile(b);
    EXPECT_EQ(control->calls,
              (std::vector<std::string>{"LcdMode=2", "Exposure=2,0,0", "WhiteBalance=1", "SetResolution=8",
                                        "FocusCode=3", "FocusPosition=80"}));
    EXPECT_TRUE(camera.IsLcdOn());
    EXPECT_EQ(camera.GetExposureBias(), -7);
    // Bias, ISO speed and metering leave no entry in the log above, so their effect is checked
    // through the getters.
    EXPECT_EQ(camera.GetIsoSpeed(), 3);
    EXPECT_EQ(camera.GetMetering(), 3);
    EXPECT_EQ(camera.GetWhiteBalance(), 1);
    EXPECT_EQ(camera.ConnectionCount(), 0);
    // The cached ones go out with the next capture.
    control->calls.clear();
    camera.Capture();
    EXPECT_EQ(control->calls, (std::vector<std::string>{"WhiteBalance=1", "Capture"}));
}

TEST_F(CameraCoreTest, ProfileWithAFailingSettingReleasesTheConnection) {
    camera.SetModel("TamricZ");
    control->failing["WhiteBalance"] = 0x1F40;
    camera.Connect();
    // There is no CamType line here, and the profile is still applied, as Flash=3 shows.
    CProfileBuffer b = Buffer("CPFFv001\r\nFlash=3\r\nWhiteBalance=1\r\nResolution=9\r\n");
    EXPECT_THROW(camera.ReadCaptureProfile(b), CameraError);
    EXPECT_EQ(camera.flash, 3);  // applied before the failing line
    // Resolution=9 follows the failing line and is not reached. Lines applied earlier are not
    // rolled back.
    EXPECT_EQ(control->resolution, 7);
    EXPECT_EQ(camera.ConnectionCount(), 0);
}

class ProfileFileTest : public testing::CamDataFixture {};

TEST_F(ProfileFileTest, ReadingFiles) {
    std::string dir = root_ + "/with blank";
    std::filesystem::create_directory(dir);
    Put(dir + "/a.cpf", "CPFFv001\r\n");
    CProfileBuffer b;
    // ReadFile takes text in command-line form: the quoted part is the path, blanks included, and
    // what follows the closing quote is dropped.
    b.ReadFile(("\"" + dir + "/a.cpf\" more args").c_str());
    EXPECT_EQ(Text(b), "CPFFv001\r\n");
    // An empty text is no error and keeps the content read before.
    b.ReadFile("");
    EXPECT_EQ(Text(b), "CPFFv001\r\n");

    // Paths from the program's arguments or a dialog are taken as they stand.
    Put(root_ + "/q\"uote.cpf", "CPFFv002\r\n");
    b.ReadPath(root_ + "/q\"uote.cpf");
    EXPECT_EQ(Text(b), "CPFFv002\r\n");

    // A missing file gives code 2; a file one byte over kMaxFileSize and a folder both give 13.
    struct Case {
        std::string path;
        std::uint32_t code;
    } cases[] = {{root_ + "/missing.cpf", 2}, {root_ + "/big.cpf", 13}, {root_, 13}};
    Put(root_ + "/big.cpf", std::string(CProfileBuffer::kMaxFileSize + 1, 'x'));
    for (const auto& c : cases) {
        try {
            b.ReadPath(c.path);
            ADD_FAILURE() << c.path;
        } catch (_kor_take_error& e) {
            EXPECT_EQ(e.GetCode(), c.code) << c.path;
        }
        // A failed read leaves the buffer as it was, here with the content of the last good file.
        EXPECT_EQ(Text(b), "CPFFv002\r\n");
    }
}

}  // namespace
}  // namespace dravik
