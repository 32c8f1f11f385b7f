// The generic camera as the host meets it: KorV331.CBase created by ProgID from the test
// registry, talking through its own hidden YarvNV control to cameras that the simulator
// daemon serves; what reaches the camera is read from the daemon's exchange log.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>

#include <algorithm>
#include <filesystem>
#include <unistd.h>
#include <iterator>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "CamSimDaemon.h"
#include "FWK_Camera3.h"
#include "HeadlessListBox.h"
#include "QComboBoxAdapter.h"
#include "automation/DispatchBinding.h"
#include "automation/DispatchObject.h"
#include "automation/ErrorRecord.h"
#include "automation/LateBinding.h"
#include "automation/ManualClock.h"
#include "automation/SafeArray.h"
#include "com/ComRuntime.h"
#include "registry/RegKey.h"
#include "testing/CtestEnvironment.h"

using FWKCam2::FWK_Camera3;
using korv33test::CamSimDaemon;
using zel::ComPtr;
using zel::ErrorRecord;
using zel::Variant;

namespace {

using Ops = std::vector<std::string>;

// The process id at the end keeps test programs that run at the same time out of each other's
// files.
std::string TempPath(const std::string& leaf)
{
    return (std::filesystem::temp_directory_path() / (leaf + std::to_string(::getpid()))).string();
}

// The error a call raises (number 0 when it raises none).
ErrorRecord ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ErrorRecord& e) {
        return e;
    }
    return ErrorRecord();
}

// The log without the device probes that every discovery makes.
Ops WithoutInquiries(Ops ops)
{
    // Position 0 is demanded, so just the entries that begin with the word go. What is left can be
    // compared as an exact sequence, however often the cameras were probed.
    std::erase_if(ops, [](const std::string& op) { return op.rfind("Inquiry", 0) == 0; });
    return ops;
}

// Gives each test its own registry copy and its own device folder. The daemon and the module are
// not made in SetUp: a test starts the daemon when it wants cameras, and the module comes into
// being on the first call of Module(), so it meets whatever the test has prepared by then.
class KorV33DaemonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A copy of the build's registry (the module and the control are registered there),
        // with the simulator's cameras on the supported-camera list.
        const std::string shared = zel::testing::testRegistry();
        // SetUp writes to the registry, so it works on a copy and the shared one stays as the
        // build left it.
        m_registry = TempPath("korv33-registry-") + ".db";
        std::filesystem::copy_file(shared, m_registry, std::filesystem::copy_options::overwrite_existing);
        ::setenv("ZEL_REGISTRY", m_registry.c_str(), 1);
        // Opened after ZEL_REGISTRY has been set to the copy; opened earlier, the write below
        // could land in the shared registry.
        zel::RegKey key;
        key.Create(zel::HKEY_CURRENT_USER, "Software\\Korvath\\Yarv\\SupportedCamera");
        key.SetString("Type_S", "YARV DSC,GorwinUZ");
        m_folder = TempPath("korv33-devices-");
        // A folder left by an earlier process with the same id would bring old sockets and claims
        // into this test.
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        ::setenv("KORVATH_DEVICES", m_folder.c_str(), 1);
    }
    void TearDown() override
    {
        // The module goes first, while the daemon still answers and the variables still point at
        // this test's folder and registry. The files are removed last, when neither of the two
        // uses them any more.
        m_camera = nullptr;
        m_daemon.reset();
        ::unsetenv("KORVATH_DEVICES");
        ::unsetenv("ZEL_REGISTRY");
        std::filesystem::remove_all(m_folder);
        zel::Registry::RemoveWithJournals(m_registry);
    }

    void StartDaemon(std::vector<std::string> arguments = {"--pictures", "2"})
    {
        m_daemon = std::make_unique<CamSimDaemon>(m_folder, std::move(arguments));
    }
    // The module, created by its ProgID as the host creates it.
    FWK_Camera3& Module()
    {
        // Created once and then kept, so the calls of one test reach the same object with its
        // cache and status.
        if (!m_camera)
            m_camera = zel::ComRuntime::CreateObjectAs<FWK_Camera3>("KorV331.CBase");
        return *m_camera;
    }
    // Module().Init with the log emptied afterwards.
    void InitModule()
    {
        // An empty answer means that Init succeeded. Reading the log afterwards throws its traffic
        // away, so a test compares its own calls alone.
        EXPECT_EQ(Module().Init(-1, -1), "");
        Daemon().Operations();
    }
    // Needs StartDaemon first; until then the pointer is empty.
    CamSimDaemon& Daemon() { return *m_daemon; }

    std::string m_folder;
    std::string m_registry;
    std::unique_ptr<CamSimDaemon> m_daemon;
    ComPtr<FWK_Camera3> m_camera;
};

TEST_F(KorV33DaemonTest, InitConnectsAndFillsTheCacheFromTheCamera)
{
    StartDaemon();
    // The values are set before Init, and the getters below show where each ends up: register 7 in
    // the flash mode, 20 in the white balance, 33 in the focus mode, 70 in the metering mode and
    // 85 in the ISO.
    Daemon().Ask({{"cmd", "scenario"},
                  {"registers", QJsonObject{{"7", 3}, {"20", 255}, {"33", 1}, {"70", 3}, {"85", 2}}}});
    FWK_Camera3& camera = Module();
    EXPECT_EQ(camera.get_CameraStatus(), 0);
    EXPECT_EQ(camera.Init(1, 2), "");
    EXPECT_EQ(camera.get_CameraStatus(), 6) << "connected and found";
    EXPECT_EQ(camera.get_FlashMode(), 3);
    EXPECT_EQ(camera.get_WhiteBalance(), 255);
    EXPECT_EQ(camera.get_FocusMode(), 1);
    EXPECT_EQ(camera.get_MeteringMode(), 3);
    EXPECT_EQ(camera.get_ISO(), 2);
    // 100 + 10 x 0 stops = 100.
    EXPECT_EQ(camera.get_Bias(), 100) << "the camera's bias 0 on the list's scale";
    EXPECT_EQ(camera.get_Zoom(), 0);
    EXPECT_EQ(camera.get_FocalLength(), 0) << "the focus position is not read";
    std::int32_t mode = 0;
    double aperture = 0, shutter = 0;
    camera.GetExposureProps(mode, aperture, shutter);
    EXPECT_EQ(mode, 2);
    EXPECT_DOUBLE_EQ(aperture, 2.8);
    EXPECT_DOUBLE_EQ(shutter, 0.00125);
    EXPECT_EQ(camera.get_CaptureMode(), FWKCam2::cmSingle);
    EXPECT_EQ(camera.get_BurstMaxPics(), 3) << "the camera's capture record";

    // What Init asked of the camera, in order: the settings, then the two records.
    const Ops ops = WithoutInquiries(Daemon().Operations());
    // The five registers of the scenario are in here, with the data records read around them; the
    // capture record, 87, comes last.
    const Ops reads = {"GetData 69",  "GetRegister 85", "GetRegister 70", "GetRegister 20", "GetRegister 7",
                       "GetRegister 33", "GetData 71",    "GetData 102",    "GetData 87"};
    ASSERT_GE(ops.size(), reads.size());
    // Just the end of the log is compared, because connecting may put operations of its own in
    // front. The size check above keeps the start iterator inside the log.
    EXPECT_EQ(Ops(ops.end() - static_cast<std::ptrdiff_t>(reads.size()), ops.end()), reads);

    // After Shutdown the getter still answers 3, the value Init read: the cached settings outlive
    // the connection.
    camera.Shutdown();
    EXPECT_EQ(camera.get_CameraStatus(), 5) << "disconnected, found";
    EXPECT_EQ(camera.get_FlashMode(), 3) << "the cache stays";
}

TEST_F(KorV33DaemonTest, WithoutACameraInitAndEnumerationFail)
{
    // No daemon: no driver device at all.
    FWK_Camera3& camera = Module();
    // The missing camera is reported as the module's own 2101, and the status becomes 8. That
    // status decides how the next call, CapturePic, fails.
    const ErrorRecord init = ErrorOf([&] { camera.Init(-1, -1); });
    EXPECT_EQ(init.number(), 2101);
    EXPECT_EQ(init.source(), "CBase.Init!");
    EXPECT_EQ(init.description(), "No camera was found.");
    EXPECT_EQ(camera.get_CameraStatus(), 8);
    EXPECT_EQ(ErrorOf([&] { camera.CapturePic(1); }).source(), "CBase.CapturePic!CBase.ConnectCamera!")
        << "a camera marked not found fails before any control call";

    // The enumeration wraps the first error in 2121: the inner number 2101, its empty source and
    // the name of the control member that failed survive in the description.
    const ErrorRecord list = ErrorOf([&] { camera.EnumerateCameras(); });
    EXPECT_EQ(list.number(), 2121);
    EXPECT_EQ(list.source(), "CBase.EnumerateCameras!");
    EXPECT_EQ(list.description(),
              "The Korvath SDK threw an error while enumerating cameras.  Number:'2101'; Source:''; "
              "Command:'PropCameraCount'; Description:'No camera was found.'.");

    // Selecting enumerates first, so an enumeration error passes through both members and the
    // source names both, the outer one in front.
    const ErrorRecord select = ErrorOf([&] { camera.SelectCamera("KORVATH-0"); });
    EXPECT_EQ(select.number(), 2121);
    EXPECT_EQ(select.source(), "CBase.FWK_Camera3_SelectCamera!CBase.EnumerateCameras!");
}

TEST_F(KorV33DaemonTest, ACameraNotInPcControlModeGives2122)
{
    StartDaemon();
    Daemon().Ask({{"cmd", "scenario"}, {"pcControl", false}});
    FWK_Camera3& camera = Module();
    // The control's error is turned into 2122 with a text for the user, while its source stays
    // behind the member's name. The help context equals the new number, and the camera ends as not
    // found.
    const ErrorRecord e = ErrorOf([&] { camera.Init(-1, -1); });
    EXPECT_EQ(e.number(), 2122);
    EXPECT_EQ(e.source(), "CBase.Init!YarvNV.YarvNVControl.1");
    EXPECT_EQ(e.description(),
              "The Korvath SDK threw an error which implies your camera is not in PC Control Mode.  Please see the "
              "instructions at https://support.korvath.example/pc-control-mode.");
    EXPECT_EQ(e.helpContext(), 2122);
    EXPECT_EQ(camera.get_CameraStatus(), 8);
}

TEST_F(KorV33DaemonTest, TwoCamerasAreListedAndSelectedById)
{
    StartDaemon({"--cameras", "2", "--profile", "generic,gorwin"});
    FWK_Camera3& camera = Module();
    const Variant list = camera.EnumerateCameras();
    ASSERT_TRUE(list.isArray());
    // The first dimension is the field (0 index, 1 name, 2 identifier), the second the camera. Two
    // cameras therefore give the bounds 0 to 2 and 0 to 1, and get(2, 1) is the identifier of the
    // second camera.
    const zel::SafeArray a = list.toArray();
    ASSERT_EQ(a.dims(), 2);
    EXPECT_EQ(a.lbound(1), 0);
    EXPECT_EQ(a.ubound(1), 2);
    EXPECT_EQ(a.lbound(2), 0);
    EXPECT_EQ(a.ubound(2), 1);
    EXPECT_EQ(a.get(0, 0).toI4(), 0);
    EXPECT_EQ(a.get(0, 1).toI4(), 1);
    EXPECT_EQ(a.get(1, 0).toString(), "YARV");
    EXPECT_EQ(a.get(1, 1).toString(), "GorwinUZ");
    EXPECT_EQ(a.get(2, 0).toString(), "KORVATH-0");
    EXPECT_EQ(a.get(2, 1).toString(), "KORVATH-1");
    // The enumeration leaves the number at the last camera it visited, index 1 of two. Status 5
    // says found but not connected, so listing cameras leaves none open.
    EXPECT_EQ(camera.get_CameraNumber(), 1);
    EXPECT_EQ(camera.get_CameraStatus(), 5);

    camera.SelectCamera("KORVATH-0");
    EXPECT_EQ(camera.get_CameraNumber(), 0);
    EXPECT_EQ(camera.get_CameraStatus(), 5);

    // Identifiers are compared with their case, so the lower-case form matches neither camera. The
    // search follows a new enumeration, which is why the number afterwards is 1 and no longer the
    // 0 selected before.
    const ErrorRecord e = ErrorOf([&] { camera.SelectCamera("korvath-0"); });
    EXPECT_EQ(e.number(), 2119);
    EXPECT_EQ(e.source(), "CBase.FWK_Camera3_SelectCamera!");
    EXPECT_EQ(e.description(), "Camera 'korvath-0' was not found.");
    EXPECT_EQ(camera.get_CameraStatus(), 8);
    EXPECT_EQ(camera.get_CameraNumber(), 1) << "the last index the enumeration set";

    // Init on the camera selected last connects that one.
    camera.SelectCamera("KORVATH-1");
    // The failed selection had left status 8. Selecting a known camera clears that, otherwise Init
    // would have no camera to connect.
    EXPECT_EQ(camera.Init(-1, -1), "");
    EXPECT_EQ(camera.get_CameraStatus(), 6);
    // Reads the log of camera 1: traffic there proves that Init went to the selected camera and
    // not to the first one.
    EXPECT_FALSE(WithoutInquiries(Daemon().Operations(1)).empty());
}

TEST_F(KorV33DaemonTest, CapturePicPushesTheCacheInOrderThenCaptures)
{
    StartDaemon();
    InitModule();
    FWK_Camera3& camera = Module();
    // Two pictures are on the card, so the new one is number 3. The argument 4 is the quality
    // code, which is found in register 1 afterwards.
    EXPECT_EQ(camera.CapturePic(4), 3) << "the new picture's number";
    // Record 46 is asked first, since a full card must stop the capture before anything is
    // changed. Then come the quality and the cached settings, Command 2 takes the picture, and
    // register 10 is read last, once the new picture exists.
    EXPECT_EQ(WithoutInquiries(Daemon().Operations()),
              (Ops{"GetData 46", "SetRegister 1", "SetData 87", "SetData 69", "SetRegister 85", "SetRegister 70",
                   "SetRegister 20", "SetRegister 7", "SetRegister 33", "SetRegister 103", "SetData 102",
                   "Command 2", "GetRegister 10"}));
    EXPECT_EQ(Daemon().Register(1), 4) << "the quality stays set";
    EXPECT_EQ(camera.get_FileName(3).substr(camera.get_FileName(3).size() - 4), ".JPG");

    // A full card: 2120 and no capture.
    Daemon().Ask({{"cmd", "scenario"}, {"fullCard", true}});
    // Empties the log so that the comparison below shows the refused capture alone: the card
    // question went out, and neither a setting nor Command 2 followed it.
    Daemon().Operations();
    const ErrorRecord full = ErrorOf([&] { camera.CapturePic(1); });
    EXPECT_EQ(full.number(), 2120);
    EXPECT_EQ(full.source(), "CBase.CapturePic!");
    EXPECT_EQ(full.description(),
              "The camera storage media is full.  Download and delete pictures from the camera.");
    EXPECT_EQ(WithoutInquiries(Daemon().Operations()), Ops{"GetData 46"});
    EXPECT_EQ(camera.get_NumberOfPics(), 3);
    EXPECT_EQ(camera.get_RemainingPics(), 0);

    // In buffer mode the card is not asked about.
    camera.put_CaptureMode(FWKCam2::cmBuffer);
    Daemon().Operations();
    // The card is still full and holds three pictures, yet the capture goes through and answers 1:
    // in buffer mode the number does not count the pictures on the card.
    EXPECT_EQ(camera.CapturePic(33), 1);
    const Ops ops = WithoutInquiries(Daemon().Operations());
    // Exactly one Command 2, so the picture was taken once.
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "Command 2"), 1);
}

TEST_F(KorV33DaemonTest, DownloadPicReturnsTheCamerasBytes)
{
    StartDaemon({"--pictures", "1"});
    // A picture of known bytes on the card.
    const std::string file = m_folder + "/known.jpg";
    // 70000 bytes are more than a 16-bit length can hold, so a size or offset cut to 16 bits would
    // show.
    std::vector<std::uint8_t> bytes(70000);
    // The i / 251 part keeps the pattern from repeating every 256 bytes: byte 2 is 14, but byte
    // 258 is 1806 + 1 = 1807, which leaves 15. A block put in the wrong place therefore changes
    // the content.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF);
    // The first two bytes are the JPEG start marker.
    bytes[0] = 0xFF;
    bytes[1] = 0xD8;
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    // One picture was there from the start, so the added one is number 2, the number downloaded
    // below.
    EXPECT_EQ(Daemon().Ask({{"cmd", "addPictures"}, {"file", QString::fromStdString(file)}}).value("pictures").toInt(),
              2);
    InitModule();
    FWK_Camera3& camera = Module();

    const Variant picture = camera.DownloadPic(2);
    ASSERT_TRUE(picture.isArray());
    const zel::SafeArray array = picture.toArray();
    EXPECT_EQ(array.lbound(1), 0);
    // The array counts from 0, so 70000 bytes end at index 69999.
    EXPECT_EQ(array.ubound(1), static_cast<std::int32_t>(bytes.size()) - 1);
    EXPECT_TRUE(array.bytes() == bytes) << "byte for byte the file the camera holds";

    // No preview taken yet: picture 0 has no bytes.
    EXPECT_TRUE(camera.DownloadPic(0).isEmpty());
}

// Whether another program took over the picture the module read: asked with a use of that
// picture (its size), never a new select, which would make whatever picture is now at that
// number this program's. While nobody came in, the picture is still this program's.
TEST_F(KorV33DaemonTest, APictureAnotherProgramTookOverIsToldAsSuch)
{
    StartDaemon({"--pictures", "2"});
    InitModule();
    FWK_Camera3& camera = Module();
    // The download makes picture 2 the one the module remembers; the questions below are about
    // that picture.
    ASSERT_TRUE(camera.DownloadPic(2).isArray());
    Daemon().Operations();
    EXPECT_FALSE(camera.get_PicTakenElsewhere(2));
    // One register read and no SetRegister 4: asking must not select the picture again.
    EXPECT_EQ(WithoutInquiries(Daemon().Operations()), Ops{"GetRegister 12"});

    // Another program's doing, as its record and the camera show it: the claim taken from this
    // one and given up again, the picture erased.
    const std::string claim = m_folder + "/yarv0.claim";
    std::ifstream in(claim);
    std::vector<std::string> fields{std::istream_iterator<std::string>(in), {}};
    // The fields up to index 8 are used below, so a shorter record must stop the test here.
    ASSERT_GE(fields.size(), 9u);
    // Rewrites the record with the second field raised by one and the parent's process id in it.
    // The parent is a running process other than this one, so it can stand for the other program.
    std::ofstream(claim, std::ios::trunc) << "0 " << std::stoll(fields[1]) + 1 << " " << fields[2] << " 0 0 "
                                           << ::getppid() << " " << fields[6] << " 0 " << fields[8] << " 0 0\n";
    ASSERT_TRUE(Daemon().Ask({{"cmd", "erase"}, {"number", 2}}).value("ok").toBool());
    // The changed record is enough for the answer: no register is read this time, so the camera's
    // current selection is left alone.
    EXPECT_TRUE(camera.get_PicTakenElsewhere(2));
    EXPECT_TRUE(WithoutInquiries(Daemon().Operations()).empty()) << "nothing is sent, nothing selected";
    EXPECT_EQ(camera.get_NumberOfPics(), 1);
}

// DeletePic of the picture just downloaded selects it again by its number: it erases it only
// when the camera still names it as the picture whose bytes were read. After another program
// erased a picture before it (the ones after it moved up), the number names another picture,
// which stays on the camera: the busy error names the picture.
TEST_F(KorV33DaemonTest, DeletePicErasesOnlyThePictureWhoseBytesWereDownloaded)
{
    StartDaemon({"--pictures", "5"});
    InitModule();
    FWK_Camera3& camera = Module();
    // Fetches a picture's content from the daemon and past the module, so a check neither selects
    // a picture nor changes what the module remembers.
    const auto pictureBytes = [&](int number) {
        return Daemon().Ask({{"cmd", "picture"}, {"number", number}}).value("bytes").toString().toStdString();
    };

    ASSERT_TRUE(camera.DownloadPic(5).isArray());
    Daemon().Operations();
    camera.DeletePic(5);
    // Register 4 selects the picture, record 79 tells which picture that really is, and Command 7
    // erases it. The check has to stand between the two: after the erase it would come too late.
    EXPECT_EQ(WithoutInquiries(Daemon().OperationsWithValues()),
              (Ops{"SetRegister 4=5", "GetData 79", "Command 7=0"}));
    EXPECT_EQ(camera.get_NumberOfPics(), 4);

    const std::string downloaded = pictureBytes(2);
    const std::string third = pictureBytes(3);
    ASSERT_TRUE(camera.DownloadPic(2).isArray());
    // Picture 1 goes, so the downloaded picture moves from 2 to 1 and the former picture 3 is now
    // number 2, the number the module is about to delete.
    ASSERT_TRUE(Daemon().Ask({{"cmd", "erase"}, {"number", 1}}).value("ok").toBool());  // another program's erase
    Daemon().Operations();
    const ErrorRecord error = ErrorOf([&] { camera.DeletePic(2); });
    // As a signed 32-bit number the error is negative; the cast lets it be compared with its usual
    // hexadecimal form.
    EXPECT_EQ(static_cast<std::uint32_t>(error.number()), 0x8004001Eu);
    EXPECT_EQ(error.description(), "Error: another program took or erased picture 2");
    EXPECT_EQ(error.source().rfind("CBase.DeleteCameraPic!", 0), 0u) << error.source();
    // The select and the check were sent, but no Command 7: the answer named another picture than
    // the one downloaded.
    EXPECT_EQ(WithoutInquiries(Daemon().OperationsWithValues()), (Ops{"SetRegister 4=2", "GetData 79"}))
        << "nothing erased";
    // Five pictures less the module's own delete and the other program's erase leave three.
    EXPECT_EQ(camera.get_NumberOfPics(), 3);
    EXPECT_EQ(pictureBytes(1), downloaded);
    EXPECT_EQ(pictureBytes(2), third) << "the picture now at that number stays";

    // A picture the module did not download last is deleted as asked.
    Daemon().Operations();
    // Picture 3 is not the one downloaded last, so there is nothing to compare it with and record
    // 79 is not read.
    camera.DeletePic(3);
    EXPECT_EQ(WithoutInquiries(Daemon().OperationsWithValues()), (Ops{"SetRegister 4=3", "Command 7=0"}));
    EXPECT_EQ(camera.get_NumberOfPics(), 2);
}

TEST_F(KorV33DaemonTest, BigPreviewRestoresQualityAndBurstMode)
{
    StartDaemon();
    InitModule();
    FWK_Camera3& camera = Module();
    // Written straight into the simulated camera, so the module does not know of the 9. It can
    // restore it only by reading register 1 before changing it.
    Daemon().Ask({{"cmd", "register"}, {"reg", 1}, {"value", 9}});
    // The count is just kept at first; setting the capture mode sends it, so it has to be set
    // before the mode.
    camera.put_BurstMaxPics(2);
    camera.put_CaptureMode(FWKCam2::cmBurst);
    Daemon().Operations();

    // The caller passes -1 and gets 1 back: quality 1 is sent, and what the camera reports after
    // that is stored in the variable.
    Variant quality(short{-1});
    EXPECT_EQ(camera.GetPreviewPic(true, quality), 3) << "one picture, not a burst";
    EXPECT_EQ(quality.toI4(), 1) << "the quality the camera accepted";
    EXPECT_EQ(Daemon().Register(1), 9) << "the earlier quality is back";
    EXPECT_EQ(camera.get_CaptureMode(), FWKCam2::cmBurst);
    const Ops ops = WithoutInquiries(Daemon().OperationsWithValues());
    // The old quality is read, 1 is set and read back, the settings go out, and the first record
    // 87 switches the burst off for this picture. After Command 2 and the new number, quality 9
    // and the burst record are put back, so the next capture behaves as before.
    const Ops expected = {"GetRegister 1",    "SetRegister 1=1",  "GetRegister 1",  "SetData 69",
                          "SetRegister 85=0", "SetRegister 70=5", "SetRegister 20=0", "SetRegister 33=2",
                          "SetRegister 103=0", "SetRegister 7=0", "SetData 87",     "SetData 102",
                          "Command 2=0",      "GetRegister 10",   "SetRegister 1=9", "SetData 87"};
    EXPECT_EQ(ops, expected);

    // The small preview: a preview and nothing else; the caller's quality stays.
    Variant small(short{-1});
    // The answer 0 is the number under which the preview can then be downloaded; no picture number
    // on the card is used up.
    EXPECT_EQ(camera.GetPreviewPic(false, small), 0);
    EXPECT_EQ(small.toI4(), -1);
    EXPECT_EQ(WithoutInquiries(Daemon().Operations()), Ops{"Command 5"});
    EXPECT_FALSE(camera.DownloadPic(0).isEmpty());

    // A big preview whose capture the camera refuses: the error with the member in front,
    // and burst mode still kept for the next capture.
    Daemon().Ask({{"cmd", "fault"}, {"kind", "answer"}, {"byte", 0x15}, {"count", 3}, {"op", "command"}, {"number", 2}});
    Variant again(4);
    // The refusal comes in the middle, after the settings have been changed for the preview. It
    // must not leave the module in single mode, which the following capture checks.
    const ErrorRecord e = ErrorOf([&] { camera.GetPreviewPic(true, again); });
    EXPECT_EQ(e.number(), zel::hresultOf(0x8004000E));
    EXPECT_EQ(e.source(), "CBase.GetPreviewPic!YarvNV.YarvNVControl.1");
    EXPECT_EQ(camera.get_CaptureMode(), FWKCam2::cmBurst);
    Daemon().Operations();
    // Two pictures at the start and one big preview make three; a burst of two brings the card to
    // the five checked below, while a single picture would give four.
    camera.CapturePic(1);
    const Ops capture = WithoutInquiries(Daemon().Operations());
    EXPECT_NE(std::find(capture.begin(), capture.end(), "SetData 87"), capture.end());
    EXPECT_EQ(Daemon().Ask({{"cmd", "status"}}).value("cameras").toArray().at(0).toObject().value("pictures").toInt(),
              5)
        << "the capture after the failure was a burst of two";
}

TEST_F(KorV33DaemonTest, CountersAndBattery)
{
    StartDaemon({"--pictures", "4"});
    Daemon().Ask({{"cmd", "scenario"}, {"battery", -1}});
    InitModule();
    FWK_Camera3& camera = Module();
    EXPECT_EQ(camera.get_BatteryStatus(), -1) << "0xFFFF widened with its sign";
    EXPECT_EQ(camera.get_NumberOfPics(), 4);
    EXPECT_EQ(camera.get_RemainingPics(), 196);
    // Three reads of record 46 for three getters: battery, pictures and remaining pictures are
    // asked of the camera each time and not taken from the cache.
    EXPECT_EQ(WithoutInquiries(Daemon().Operations()), (Ops{"GetData 46", "GetData 46", "GetData 46"}));
}

TEST_F(KorV33DaemonTest, ARefusedWriteArrivesWithTheMemberInFrontOfTheControl)
{
    StartDaemon();
    InitModule();
    FWK_Camera3& camera = Module();
    // Makes the daemon refuse the writes of record 69, the one that carries the bias.
    Daemon().Ask({{"cmd", "fault"}, {"kind", "answer"}, {"byte", 0x15}, {"count", 3}, {"op", "write"}, {"number", 69}});
    const ErrorRecord e = ErrorOf([&] { camera.put_Bias(120); });
    EXPECT_EQ(e.number(), zel::hresultOf(0x8004000E));
    EXPECT_EQ(e.source(), "CBase.Bias(Set)!YarvNV.YarvNVControl.1");
    EXPECT_EQ(e.description(), "Error: YARV_NAK1_RESPONSE");
    // The cache changes after the camera has accepted a value, so the refused 120 leaves the 100
    // read by Init.
    EXPECT_EQ(camera.get_Bias(), 100) << "the kept bias is unchanged";
}

TEST_F(KorV33DaemonTest, OptionListsFillARealComboBox)
{
    // No camera needed.
    FWK_Camera3& camera = Module();
    QComboBox box;
    // The box is declared before the adapter that works on it, so it is destroyed after it. adopt
    // takes over the reference a new object starts with; counting another would keep the adapter
    // alive for good.
    ComPtr<zel::IDispatch> cmb = ComPtr<zel::IDispatch>::adopt(new zel::forms::QComboBoxAdapter(&box));
    // An old row, selected: it must be gone afterwards, so the exact count of 8 also proves that
    // the box was emptied first.
    box.addItem("left over");
    box.setCurrentIndex(0);

    camera.LoadComboWithWhiteBalance(cmb);
    ASSERT_EQ(box.count(), 8);
    EXPECT_EQ(box.currentIndex(), -1) << "the filler selects nothing";
    EXPECT_EQ(box.itemText(1).toStdString(), "Cloudy");
    EXPECT_EQ(box.itemData(1, Qt::UserRole).toInt(), 255);
    EXPECT_EQ(box.itemText(6).toStdString(), "Fluorescent (Day White)");
    EXPECT_EQ(box.itemData(6, Qt::UserRole).toInt(), 5);

    camera.LoadComboWithShutters(cmb);
    ASSERT_EQ(box.count(), 56);
    // Finds a row by its text, so the checks below need not know its position.
    auto dataOf = [&](const char* text) { return box.itemData(box.findText(text), Qt::UserRole).toInt(); };
    EXPECT_EQ(box.itemText(0).toStdString(), "32\"");
    // The number is the time in microseconds with the fraction cut off: 32 s is 32000000, 1/1.3 s
    // is 769230.77 and becomes 769230, and 1/6500 s is 153.8 and becomes 153, not 154.
    EXPECT_EQ(dataOf("32\""), 32000000);
    EXPECT_EQ(dataOf("3.2\""), 3200000);
    EXPECT_EQ(dataOf("1/1.3"), 769230);
    EXPECT_EQ(dataOf("1/1.6"), 625000);
    EXPECT_EQ(dataOf("1/3"), 333333);
    EXPECT_EQ(dataOf("1/6500"), 153);
    EXPECT_EQ(dataOf("1/10000"), 100);
    EXPECT_EQ(box.itemText(55).toStdString(), "1/10000");

    camera.LoadComboWithISOs(cmb);
    // Text and number are collected as pairs, so one comparison covers the order, the count and
    // the pairing.
    std::vector<std::pair<std::string, int>> isos;
    for (int i = 0; i < box.count(); ++i)
        isos.emplace_back(box.itemText(i).toStdString(), box.itemData(i, Qt::UserRole).toInt());
    EXPECT_EQ(isos, (std::vector<std::pair<std::string, int>>{
                        {"Auto", 0}, {"50", 4}, {"100", 1}, {"200", 2}, {"400", 3}, {"800", 4}}));
}


// One settings property as the host uses it: what it does, the traffic it makes (with the
// values written) and what it leaves behind.
struct SettingCase {
    const char* what;
    std::function<void(FWK_Camera3&)> act;
    // Operations in the order expected. Register writes and commands show their value, data
    // records just their number.
    Ops traffic;
    // Runs after the traffic has been compared, so getters that ask the camera do not disturb that
    // comparison.
    std::function<void(FWK_Camera3&)> check;
};

TEST_F(KorV33DaemonTest, SettingsPropertiesTrafficAndWhatIsKept)
{
    StartDaemon();
    InitModule();
    FWK_Camera3& camera = Module();
    // The two variables live outside the table, so the checks can see whether a setter wrote to
    // its caller's variable.
    std::int32_t zoomVariable = 1500;
    std::int32_t focusVariable = 240;
    // Bias 150 means (150 - 100) / 10 = +5 stops; the camera stops at +2, read back as 120. The
    // time 38353.5 counts days from 30 December 1899, and 1 January 1970 is day 25569 on that
    // scale, so (38353.5 - 25569) x 86400 = 1104580800 seconds go to register 2, with no shift for
    // a time zone.
    const SettingCase cases[] = {
        {"Bias let 150: the camera settles on +2.0 EV", [](FWK_Camera3& c) { c.put_Bias(150); },
         {"SetData 69", "GetData 69"}, [](FWK_Camera3& c) { EXPECT_EQ(c.get_Bias(), 120); }},
        {"Bias let 80 sends -2.0 EV", [](FWK_Camera3& c) { c.put_Bias(80); }, {"SetData 69", "GetData 69"},
         [](FWK_Camera3& c) { EXPECT_EQ(c.get_Bias(), 80); }},
        {"FlashMode let", [](FWK_Camera3& c) { c.put_FlashMode(3); }, {"SetRegister 7=3", "GetRegister 7"},
         [](FWK_Camera3& c) { EXPECT_EQ(c.get_FlashMode(), 3); }},
        {"FocusMode let passes the camera's code", [](FWK_Camera3& c) { c.put_FocusMode(FWKCam2::fmManual); },
         {"SetRegister 33=3", "GetRegister 33"}, [](FWK_Camera3& c) { EXPECT_EQ(c.get_FocusMode(), 3); }},
        {"ISO let", [](FWK_Camera3& c) { c.put_ISO(4); }, {"SetRegister 85=4", "GetRegister 85"},
         [](FWK_Camera3& c) { EXPECT_EQ(c.get_ISO(), 4); }},
        {"MeteringMode let", [](FWK_Camera3& c) { c.put_MeteringMode(3); }, {"SetRegister 70=3", "GetRegister 70"},
         [](FWK_Camera3& c) { EXPECT_EQ(c.get_MeteringMode(), 3); }},
        {"WhiteBalance let", [](FWK_Camera3& c) { c.put_WhiteBalance(255); },
         {"SetRegister 20=255", "GetRegister 20"}, [](FWK_Camera3& c) { EXPECT_EQ(c.get_WhiteBalance(), 255); }},
        {"Zoom let beyond the lens: the variable keeps what was sent",
         [&](FWK_Camera3& c) { c.put_Zoom(zoomVariable); }, {"SetData 71", "GetData 71"},
         [&](FWK_Camera3& c) {
             // 1500 was sent, but the value read back is the lens's limit of 1000. The cache takes
             // the 1000 and the caller's variable keeps the 1500, so the two differ on purpose.
             EXPECT_EQ(zoomVariable, 1500);
             EXPECT_EQ(c.get_Zoom(), 1000);
         }},
        {"FocalLength let", [&](FWK_Camera3& c) { c.put_FocalLength(focusVariable); },
         {"SetRegister 103=240", "GetRegister 103"},
         [&](FWK_Camera3& c) {
             EXPECT_EQ(focusVariable, 240);
             EXPECT_EQ(c.get_FocalLength(), 240);
         }},
        {"CameraTimeout let and get", [](FWK_Camera3& c) { c.put_CameraTimeout(60); }, {"SetRegister 24=60"},
         [](FWK_Camera3& c) { EXPECT_EQ(c.get_CameraTimeout(), 60); }},
        {"CameraTimeoutHost let", [](FWK_Camera3& c) { c.put_CameraTimeoutHost(30); }, {"SetRegister 23=30"},
         [](FWK_Camera3& c) { EXPECT_EQ(c.get_CameraTimeoutHost(), 30); }},
        {"CameraTimeoutLCD let", [](FWK_Camera3& c) { c.put_CameraTimeoutLCD(10); }, {"SetRegister 38=10"},
         [](FWK_Camera3& c) { EXPECT_EQ(c.get_CameraTimeoutLCD(), 10); }},
        {"CameraID let", [](FWK_Camera3& c) { c.put_CameraID("STUDIO-2"); }, {"SetData 22"},
         [](FWK_Camera3& c) { EXPECT_EQ(c.get_CameraID(), "STUDIO-2"); }},
        {"CameraTime let: 1 January 2005 12:00", [](FWK_Camera3& c) { c.put_CameraTime(zel::Date{38353.5}); },
         {"SetRegister 2=1104580800"},
         [](FWK_Camera3& c) { EXPECT_NEAR(c.get_CameraTime().days, 38353.5, 3.0 / 86400); }},
        {"LCDBrightness before any LCDState: no mode 0 afterwards", [](FWK_Camera3& c) { c.put_LCDBrightness(5); },
         {"Command 8=1", "SetRegister 35=5"}, [](FWK_Camera3& c) { EXPECT_EQ(c.get_LCDBrightness(), 5); }},
        {"LCDState let lcdMonitor", [](FWK_Camera3& c) { c.put_LCDState(FWKCam2::lcdMonitor); }, {"Command 8=2"},
         [](FWK_Camera3& c) { EXPECT_EQ(c.get_LCDState(), FWKCam2::lcdMonitor); }},
        {"LCDBrightness puts the monitor back", [](FWK_Camera3& c) { c.put_LCDBrightness(7); },
         {"Command 8=1", "SetRegister 35=7", "Command 8=2"}, [](FWK_Camera3&) {}},
        {"LCDState let lcdOff", [](FWK_Camera3& c) { c.put_LCDState(FWKCam2::lcdOff); }, {"Command 8=1"},
         [](FWK_Camera3& c) { EXPECT_EQ(c.get_LCDState(), FWKCam2::lcdOff); }},
        {"LCDBrightness after lcdOff", [](FWK_Camera3& c) { c.put_LCDBrightness(3); },
         {"Command 8=1", "SetRegister 35=3", "Command 8=1"}, [](FWK_Camera3&) {}},
        {"LCDState let 2 is refused and sends nothing",
         [](FWK_Camera3& c) {
             // The host's mode and the camera's parameter are different numbers: lcdMonitor goes
             // out as Command 8=2, but a mode 2 from the host is refused before anything is sent.
             const ErrorRecord e = ErrorOf([&] { c.put_LCDState(static_cast<FWKCam2::FWK_LCDMode3>(2)); });
             EXPECT_EQ(e.number(), 2116);
             EXPECT_EQ(e.source(), "CBase.LCDState(Set)!");
             EXPECT_EQ(e.description(), "Invalid parameter '2' passed to called routine.");
         },
         {}, [](FWK_Camera3& c) { EXPECT_EQ(c.get_LCDState(), FWKCam2::lcdOff); }},
        {"BurstMaxPics and ExternalFlashMode lets are only kept",
         [](FWK_Camera3& c) {
             // No traffic is expected here. Both values wait in the cache until the capture mode
             // is set, and the next row finds them in the record the camera gives back.
             c.put_BurstMaxPics(5);
             c.put_ExternalFlashMode(1);
         },
         {},
         [](FWK_Camera3& c) {
             EXPECT_EQ(c.get_BurstMaxPics(), 5);
             EXPECT_EQ(c.get_ExternalFlashMode(), 1);
         }},
        {"CaptureMode let cmBurst sends the whole record and keeps the camera's",
         [](FWK_Camera3& c) { c.put_CaptureMode(FWKCam2::cmBurst); }, {"SetData 87", "GetData 87"},
         [](FWK_Camera3& c) {
             EXPECT_EQ(c.get_CaptureMode(), FWKCam2::cmBurst);
             EXPECT_EQ(c.get_BurstMaxPics(), 5);
             EXPECT_EQ(c.get_ExternalFlashMode(), 1);
         }},
        {"CaptureMode let with the kept mode does nothing", [](FWK_Camera3& c) { c.put_CaptureMode(FWKCam2::cmBurst); },
         {}, [](FWK_Camera3&) {}},
        {"CaptureMode let 5 counts as cmSingle",
         [](FWK_Camera3& c) { c.put_CaptureMode(static_cast<FWKCam2::FWK_CaptureMode3>(5)); },
         {"SetData 87", "GetData 87"}, [](FWK_Camera3& c) { EXPECT_EQ(c.get_CaptureMode(), FWKCam2::cmSingle); }},
    };
    // The rows share one camera object and build on each other: the LCD rows depend on the state
    // set before them, and the burst row needs the 5 and the 1 of the row above it. Moving a row
    // can change the traffic of those after it.
    for (const SettingCase& c : cases) {
        SCOPED_TRACE(c.what);
        c.act(camera);
        EXPECT_EQ(WithoutInquiries(Daemon().OperationsWithValues()), c.traffic);
        c.check(camera);
        // Throws away what the check's getters asked of the camera, so the next row starts with an
        // empty log.
        Daemon().Operations();
    }
}

TEST_F(KorV33DaemonTest, ARefusedSettingKeepsTheOldValue)
{
    StartDaemon();
    InitModule();
    FWK_Camera3& camera = Module();
    // An accepted value first, so that the old value kept after the refusal differs from the 0 an
    // untouched register might give.
    camera.put_FlashMode(1);
    const ErrorRecord e = ErrorOf([&] { camera.put_FlashMode(9); });
    EXPECT_EQ(e.number(), zel::hresultOf(0x8004000E));
    EXPECT_EQ(e.source(), "CBase.FlashMode(Set)!YarvNV.YarvNVControl.1");
    EXPECT_EQ(camera.get_FlashMode(), 1);

    // Bias let far below the range: overflow after the connect, nothing sent.
    Daemon().Operations();
    // Taking the scale's 100 from -2147483600 gives -2147483700, below the 32-bit minimum of
    // -2147483648. That raises error 6, and the refused value never reaches the camera.
    const ErrorRecord overflow = ErrorOf([&] { camera.put_Bias(-2147483600); });
    EXPECT_EQ(overflow.number(), 6);
    EXPECT_EQ(overflow.source(), "CBase.Bias(Set)!");
    EXPECT_TRUE(WithoutInquiries(Daemon().Operations()).empty());
}

TEST_F(KorV33DaemonTest, ExposurePropsAreCheckedBeforeAnythingChanges)
{
    StartDaemon();
    InitModule();
    FWK_Camera3& camera = Module();
    std::int32_t mode = 1;
    double aperture = 1.0;  // below the lens: the camera settles on f1.8
    double shutter = 0.004;
    camera.SetExposureProps(mode, aperture, shutter);
    // The write is followed by a read of the same record; the cache takes what was read, which is
    // how the aperture becomes 1.8.
    EXPECT_EQ(WithoutInquiries(Daemon().Operations()), (Ops{"SetData 102", "GetData 102"}));
    EXPECT_EQ(aperture, 1.0) << "the caller's variables are not changed";
    std::int32_t keptMode = 0;
    double keptAperture = 0, keptShutter = 0;
    camera.GetExposureProps(keptMode, keptAperture, keptShutter);
    EXPECT_EQ(keptMode, 1);
    EXPECT_DOUBLE_EQ(keptAperture, 1.8) << "what the camera accepted";
    EXPECT_DOUBLE_EQ(keptShutter, 0.004);

    // A shutter time beyond 32 bits of microseconds: overflow, and neither the mode nor the
    // aperture of the cache has changed; the camera heard nothing.
    std::int32_t manual = 4;
    double f8 = 8.0;
    // 3000 s are 3000000000 microseconds, more than the 2147483647 that fit. The conversion has to
    // come before the mode and the aperture are stored, or the cache would hold half of the new
    // exposure.
    double tooLong = 3000.0;
    const ErrorRecord e = ErrorOf([&] { camera.SetExposureProps(manual, f8, tooLong); });
    EXPECT_EQ(e.number(), 6);
    EXPECT_EQ(e.source(), "CBase.SetExposureProps!");
    EXPECT_TRUE(WithoutInquiries(Daemon().Operations()).empty());
    camera.GetExposureProps(keptMode, keptAperture, keptShutter);
    EXPECT_EQ(keptMode, 1);
    EXPECT_DOUBLE_EQ(keptAperture, 1.8);
    EXPECT_DOUBLE_EQ(keptShutter, 0.004);

    // The next capture sends the kept exposure.
    camera.CapturePic(1);
    // Picture 3 is the one just taken, after the two at the start. The mode argument starts at 7
    // and must still be 7, since the picture's properties fill in aperture and shutter alone.
    std::int32_t unused = 7;
    double pictureAperture = 0, pictureShutter = 0;
    camera.GetPicProps(3, unused, pictureAperture, pictureShutter);
    EXPECT_EQ(unused, 7);
    EXPECT_DOUBLE_EQ(pictureAperture, 1.8);
    EXPECT_DOUBLE_EQ(pictureShutter, 0.004);
}

TEST_F(KorV33DaemonTest, BufferModeNamesAndDeletes)
{
    StartDaemon();
    zel::ManualClock clock(38353.5 + 0.5 / 86400);  // half a second after noon
    // In place before the module is created, so the names made from the time below can be
    // predicted.
    zel::Clock::Scoped useClock(clock);
    InitModule();
    FWK_Camera3& camera = Module();
    EXPECT_EQ(camera.get_FileName(1), "KVR_0001.JPG") << "the camera's own name";
    Daemon().Operations();
    camera.DeletePic(2);
    // The picture was not downloaded before, so it is selected and erased without the check of
    // record 79.
    EXPECT_EQ(WithoutInquiries(Daemon().OperationsWithValues()), (Ops{"SetRegister 4=2", "Command 7=0"}));
    EXPECT_EQ(camera.get_NumberOfPics(), 1);

    camera.put_CaptureMode(FWKCam2::cmBuffer);
    // In buffer mode the name is made from the time of day: 43200.5 seconds after midnight give
    // 43200500. The extension depends on the quality of the last capture, so before the first one
    // nothing follows the dot.
    EXPECT_EQ(camera.get_FileName(0), "43200500.") << "no capture yet: no extension";
    EXPECT_EQ(camera.CapturePic(1), 1);
    // Quality 1 is a JPEG row of the standard list, hence "jpg". The clock stands still, so the
    // number is the same as before the capture.
    EXPECT_EQ(camera.get_FileName(1), "43200500.jpg");
    Daemon().Operations();
    camera.DeletePic(1);
    EXPECT_TRUE(WithoutInquiries(Daemon().Operations()).empty()) << "buffer mode deletes nothing";
}

// An object with Clear and nothing else.
class ClearOnly : public zel::DispatchObject {
public:
    // Counts the calls, so the test can tell that the box was emptied before the filling failed.
    int cleared = 0;
    void Clear() { ++cleared; }

protected:
    const zel::DispatchTable& dispatchTable() const override
    {
        // AddItem is not in the table, so a call by that name ends in error 438.
        static const zel::DispatchTable table("ClearOnly", {zel::DispatchBinding::method<&ClearOnly::Clear>("Clear", 1)});
        return table;
    }
};

TEST_F(KorV33DaemonTest, OptionListFailuresAndSortedBoxes)
{
    FWK_Camera3& camera = Module();
    ComPtr<zel::IDispatch> none;
    // The empty pointer gives error 91 with the member's name in front, like an error of the box
    // itself.
    const ErrorRecord noBox = ErrorOf([&] { camera.LoadComboWithPorts(none); });
    EXPECT_EQ(noBox.number(), 91);
    EXPECT_EQ(noBox.source(), "CBase.FWK_Camera3_LoadComboWithPorts!");

    auto clearOnly = zel::makeObject<ClearOnly>();
    ComPtr<zel::IDispatch> partial(clearOnly.get());
    const ErrorRecord noAddItem = ErrorOf([&] { camera.LoadComboWithShutters(partial); });
    EXPECT_EQ(noAddItem.number(), 438);
    // Just the beginning of the source is compared, because what follows the member's name comes
    // from the failing call.
    EXPECT_EQ(noAddItem.source().rfind("CBase.FWK_Camera3_LoadComboWithShutters!", 0), 0u) << noAddItem.source();
    EXPECT_EQ(clearOnly->cleared, 1) << "emptied before the failure";

    // A sorted box keeps each text with its own item data.
    auto sorted = zel::makeObject<zel::forms::HeadlessListBox>(true);
    ComPtr<zel::IDispatch> box(sorted.get());
    // In a sorted box a new row can land before older ones. Each number must go to the place the
    // box reports: Tungsten, last in the alphabet, still has to carry its 3.
    camera.LoadComboWithWhiteBalance(box);
    ASSERT_EQ(sorted->items().size(), 8u);
    EXPECT_EQ(sorted->items()[0], (std::pair<std::string, std::int32_t>{"Auto", 0}));
    EXPECT_EQ(sorted->items()[1], (std::pair<std::string, std::int32_t>{"Cloudy", 255}));
    EXPECT_EQ(sorted->items()[7], (std::pair<std::string, std::int32_t>{"Tungsten", 3}));

    // Twice into one box: one copy. Each list with its rows as given.
    struct ListCase {
        // A pointer to the filling member, so that one loop can run through lists of different
        // members.
        void (FWK_Camera3::*fill)(ComPtr<zel::IDispatch>&);
        std::vector<std::pair<std::string, std::int32_t>> rows;
    };
    const ListCase lists[] = {
        {&FWK_Camera3::LoadComboWithPorts, {{"N/A", 0}}},
        {&FWK_Camera3::LoadComboWithSpeeds, {{"N/A", 0}}},
        {&FWK_Camera3::LoadComboWithFocusModes, {{"Auto Focus", 2}, {"Macro Focus", 1}, {"Manual Focus", 3}}},
        {&FWK_Camera3::LoadComboWithCaptureModes, {{"Normal", 0}, {"Buffer", 1}, {"Burst", 2}}},
        {&FWK_Camera3::LoadComboWithExternalFlashModes, {{"External On", 1}, {"External Off", 0}}},
        {&FWK_Camera3::LoadComboWithFlashModes,
         {{"Auto", 0}, {"Always On", 1}, {"Always Off", 2}, {"Redeye Reduction", 3}, {"Slow Sync", 4}}},
        {&FWK_Camera3::LoadComboWithMeteringModes, {{"Normal", 5}, {"Spot", 3}}},
        {&FWK_Camera3::LoadComboWithProgramModes, {{"Auto", 2}, {"Manual", 1}, {"AP", 3}, {"SP", 4}}},
    };
    auto plain = zel::makeObject<zel::forms::HeadlessListBox>();
    ComPtr<zel::IDispatch> plainBox(plain.get());
    // Each list is filled in twice and then compared whole: a second copy, or rows of the list
    // before it, would make the comparison fail.
    for (const ListCase& l : lists) {
        (camera.*l.fill)(plainBox);
        (camera.*l.fill)(plainBox);
        EXPECT_EQ(plain->items(), l.rows);
    }
    camera.LoadComboWithQuality(plainBox);
    ASSERT_EQ(plain->items().size(), 23u);
    // The rows follow the list's own order and not their codes: 39 comes before 38 at the end.
    // Sorting by code would break these positions.
    EXPECT_EQ(plain->items()[10], (std::pair<std::string, std::int32_t>{"2288x1512 (HQ) Normal Quality", 15}));
    EXPECT_EQ(plain->items()[21], (std::pair<std::string, std::int32_t>{"TIFF 2288x1520", 39}));
    EXPECT_EQ(plain->items()[22], (std::pair<std::string, std::int32_t>{"TIFF 2288x1712", 38}));
    camera.LoadComboWithApertures(plainBox);
    ASSERT_EQ(plain->items().size(), 19u);
    // The number is ten times the f-number: 1.8 gives 18 and 11 gives 110.
    EXPECT_EQ(plain->items()[0], (std::pair<std::string, std::int32_t>{"f1.8", 18}));
    EXPECT_EQ(plain->items()[18], (std::pair<std::string, std::int32_t>{"f11", 110}));
    camera.LoadComboWithBias(plainBox);
    ASSERT_EQ(plain->items().size(), 13u);
    // 100 + 10 x 2.0 = 120 at the top and 100 - 10 x 2.0 = 80 at the bottom, the same scale the
    // bias property uses.
    EXPECT_EQ(plain->items()[0], (std::pair<std::string, std::int32_t>{"+2.0", 120}));
    EXPECT_EQ(plain->items()[6], (std::pair<std::string, std::int32_t>{"0.0", 100}));
    EXPECT_EQ(plain->items()[12], (std::pair<std::string, std::int32_t>{"-2.0", 80}));
}

TEST_F(KorV33DaemonTest, ConstantsAndTextsNeedNoCamera)
{
    FWK_Camera3& camera = Module();
    // The class's own interface answers late-bound calls as the camera interface does.
    void* own = nullptr;
    ASSERT_EQ(camera.QueryInterface(zel::Guid::parse("{78FA6AC5-21F8-41A2-AAF1-B08BCE21ADD8}"), &own), zel::S_OK);
    // QueryInterface has already counted a reference for the caller; adopt takes it over, so it is
    // given back exactly once.
    ComPtr<zel::IDispatch> cbase = ComPtr<zel::IDispatch>::adopt(static_cast<zel::IDispatch*>(own));
    EXPECT_EQ(zel::LateBinding::get(cbase.get(), "CameraName").toString(), "Generic V3.0 SDK Camera");
    EXPECT_EQ(camera.get_CameraName(), "Generic V3.0 SDK Camera");
    EXPECT_EQ(camera.get_CameraType(), "Generic V3.0 SDK Camera");
    EXPECT_EQ(camera.get_ZoomMin(), 0);
    EXPECT_EQ(camera.get_ZoomMax(), 1000);
    EXPECT_EQ(camera.get_Bias(), 100);
    EXPECT_EQ(camera.get_LCDState(), FWKCam2::lcdOff);
    // The number is simply kept: no camera with index 7 is looked for, and the status stays 0.
    camera.put_CameraNumber(7);
    EXPECT_EQ(camera.get_CameraNumber(), 7);
    EXPECT_EQ(camera.get_CameraStatus(), 0);

    // The start values differ from the defaults expected below, so an argument the call left
    // untouched would be noticed.
    std::int32_t program = 0, captureMode = 0, externalFlash = 9, flash = 9, focusPosition = 0, focusMode = 0,
                 iso = 9, metering = 0, whiteBalance = 9, zoom = 9;
    double aperture = 0, shutter = 0, bias = 9;
    camera.GetCameraDefaults(program, aperture, shutter, bias, captureMode, externalFlash, flash, focusPosition,
                             focusMode, iso, metering, whiteBalance, zoom);
    EXPECT_EQ(std::vector<std::int32_t>({program, captureMode, externalFlash, flash, focusPosition, focusMode, iso,
                                         metering, whiteBalance, zoom}),
              std::vector<std::int32_t>({2, 1, 0, 0, 240, 2, 0, 5, 0, 0}));
    EXPECT_DOUBLE_EQ(aperture, 2.8);
    EXPECT_DOUBLE_EQ(shutter, 0.00125);
    EXPECT_DOUBLE_EQ(bias, 100.0);  // in the Bias unit, 100 + 10 x EV: no compensation

    struct TextCase {
        std::int32_t mode;
        double aperture;
        double shutter;
        const char* sMode;
        const char* sAperture;
        const char* sShutter;
    };
    // Times above one second are shown in seconds with an inch mark, the others as 1/n with n
    // rounded: 0.00125 gives 1/800 and 0.3 gives 1/3. A time of 0 has a text of its own, "0/0",
    // and an unknown mode such as 7 leaves the caller's mode text as it was.
    const TextCase texts[] = {
        {3, 5.6, 1.0 / 250, "AP", "f5.6", "1/250"}, {2, 2.8, 0.00125, "AUTO", "f2.8", "1/800"},
        {1, 11, 0, "MAN", "f11", "0/0"},            {4, 8, 4, "SP", "f8", "4\""},
        {4, 8, 2.5, "SP", "f8", "2.5\""},           {7, 3.5, 1, "(as passed)", "f3.5", "1/1"},
        {1, 4, 0.3, "MAN", "f4", "1/3"},
    };
    for (const TextCase& t : texts) {
        // The filled-in text shows whether the mode text was written: for mode 7 it must come back
        // unchanged.
        std::string sMode = "(as passed)", sAperture, sShutter;
        double shutterValue = t.shutter;
        camera.TranslateExposureSettings(t.mode, t.aperture, shutterValue, sMode, sAperture, sShutter);
        EXPECT_EQ(sMode, t.sMode);
        EXPECT_EQ(sAperture, t.sAperture);
        EXPECT_EQ(sShutter, t.sShutter);
        EXPECT_EQ(shutterValue, t.shutter);
    }
}


TEST_F(KorV33DaemonTest, AnEnumerationThatFailsOnTheWayNamesTheStepAndDisconnects)
{
    StartDaemon({"--cameras", "2"});
    FWK_Camera3& camera = Module();
    EXPECT_EQ(camera.Init(-1, -1), "") << "texts from the module's table";
    // Empties the log of the second camera, the one whose traffic is examined at the end.
    Daemon().Operations(1);
    // The second camera's identifier arrives damaged, every time it is sent.
    Daemon().Ask({{"cmd", "fault"}, {"camera", 1}, {"kind", "badChecksum"}, {"count", 10}, {"op", "read"},
                  {"number", 22}});
    const ErrorRecord e = ErrorOf([&] { camera.EnumerateCameras(); });
    EXPECT_EQ(e.number(), 2121);
    EXPECT_EQ(e.source(), "CBase.EnumerateCameras!YarvNV.YarvNVControl.1");
    // The wrapped number is the control's error 0x80040010 written as a signed decimal. The
    // command names the step that failed, here the reading of the identifier.
    EXPECT_EQ(e.description(),
              "The Korvath SDK threw an error while enumerating cameras.  Number:'-2147221488'; "
              "Source:'YarvNV.YarvNVControl.1'; Command:'PropCameraID'; Description:'Error: YARV_BAD_CHECKSUM'.");
    // The first camera passed, so the number stays at the one that failed, index 1.
    EXPECT_EQ(camera.get_CameraNumber(), 1);
    // The two low bits hold the connection: 1 is disconnected and 2 connected, as in 5 (4 + 1) and
    // 6 (4 + 2). The mask leaves open what the bits above them say about the camera being found.
    EXPECT_EQ(camera.get_CameraStatus() & 3, 1) << "disconnected";
    const Ops ops = WithoutInquiries(Daemon().Operations(1));
    // back() needs at least one entry, so an empty log must end the test here.
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops.back(), "GetData 22") << "nothing after the refused read but the disconnect";
}

}  // namespace

// The test has its own main because Qt widgets such as the combo box need a QApplication that
// exists before them and outlives them.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
