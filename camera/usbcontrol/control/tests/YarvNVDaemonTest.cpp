// The control as its clients meet it: created by ProgID from the registry (following
// CurVer), called by dispatch id, driving cameras that the simulator daemon serves as the
// maker's driver devices.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CamSimControlClient.h"
#include "CamSimProcess.h"
#include "YARVNVLib.h"
#include "YarvControlHarness.h"
#include "automation/SafeArray.h"
#include "com/ComRuntime.h"
#include "registry/RegKey.h"
#include "testing/CtestEnvironment.h"

using namespace YARVNVLib;
using yarvtest::Code;
using yarvtest::Invoke;
using zel::DispatchKind;
using zel::Variant;

namespace {

// The control's words for a camera that no longer answers its number (error 2).
constexpr const char* kCameraGone =
    "Error: the camera stopped answering or was disconnected; the pictures not downloaded are still on it";

constexpr auto M = DispatchKind::Method;
constexpr auto G = DispatchKind::Get;
constexpr auto L = DispatchKind::Let;

// The process id keeps two test programs running at once apart, but tests within one process get
// the same path for the same leaf. That is why SetUp overwrites or removes whatever an earlier
// test left there.
std::string TempPath(const std::string& leaf)
{
    return (std::filesystem::temp_directory_path() / (leaf + std::to_string(::getpid()))).string();
}

using Daemon = camsimtest::CamSimProcess;
using Control = camsimtest::CamSimControlClient;

// Points the control at a private registry copy and a private device folder through two
// environment variables. Both must be set before Create() runs, and a test starts its daemon on
// m_folder before that call so that the devices are there to be found.
class DaemonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A copy of the build's registry (the control is registered there), so the test may
        // write the supported-camera list.
        const std::string shared = zel::testing::testRegistry();
        m_registry = TempPath("yarvnv-daemon-registry-") + ".db";
        std::filesystem::copy_file(shared, m_registry, std::filesystem::copy_options::overwrite_existing);
        ::setenv("ZEL_REGISTRY", m_registry.c_str(), 1);
        // Written only after ZEL_REGISTRY names the copy, so the change lands there and not in the
        // registry shared by the build.
        zel::RegKey key;
        key.Create(zel::HKEY_CURRENT_USER, "Software\\Korvath\\Yarv\\SupportedCamera");
        // The list holds empty entries around its one name. The test that drives two cameras keeps
        // this list and must still be able to connect.
        key.SetString("Type_S", ",,YARV DSC,");
        m_folder = TempPath("yarvnv-daemon-");
        // The folder is left absent, not just empty. The registration test starts no daemon and
        // relies on this to see a count of 0.
        std::filesystem::remove_all(m_folder);
        ::setenv("KORVATH_DEVICES", m_folder.c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("KORVATH_DEVICES");
        ::unsetenv("ZEL_REGISTRY");
        // The variables are cleared first, so nothing created later in the process is pointed at
        // files that are about to go.
        std::filesystem::remove_all(m_folder);
        zel::Registry::RemoveWithJournals(m_registry);
    }
    // The control, created by its version-independent ProgID and set up to look at the
    // driver devices.
    zel::ComPtr<zel::IDispatch> Create()
    {
        // A failure is recorded with EXPECT because the ASSERT macros return without a value and
        // cannot be used in a function that returns one.
        zel::ComPtr<zel::IDispatch> control = zel::ComRuntime::CreateObject(kVersionIndependentProgId).as<zel::IDispatch>();
        EXPECT_TRUE(control);
        // Starting from -1 makes the later 0 proof that InitControl wrote through the reference.
        int status = -1;
        EXPECT_EQ(Invoke(control.get(), 1, M, {Variant::byRef(&status)}).hr, zel::S_OK);
        EXPECT_EQ(status, 0);
        // Id 56 is UseDriveNames; it is set to 0 before the first enumeration.
        EXPECT_EQ(Invoke(control.get(), 56, L, {Variant(0)}).hr, zel::S_OK);
        return control;
    }

    std::string m_folder;
    std::string m_registry;
};

TEST_F(DaemonTest, RegisteredAsAControlAndCreatedThroughCurVer)
{
    zel::Guid clsid;
    ASSERT_EQ(zel::ComRuntime::CLSIDFromProgID(kVersionIndependentProgId, clsid), zel::S_OK);
    EXPECT_EQ(clsid, CLSID_YarvNVControl);
    std::string progId;
    ASSERT_EQ(zel::ComRuntime::ProgIDFromCLSID(CLSID_YarvNVControl, progId), zel::S_OK);
    EXPECT_EQ(progId, kProgId);

    // A key's value, "" for a key without one, "(missing)" when there is no such key.
    auto text = [](const std::string& path, const char* name = "") {
        zel::RegKey key;
        if (key.Open(zel::HKEY_CLASSES_ROOT, path) != zel::ERROR_SUCCESS)
            return std::string("(missing)");
        std::string value;
        key.GetString(name, value);
        return value;
    };
    const std::string clsidKey = "CLSID\\" + CLSID_YarvNVControl.toString();
    EXPECT_EQ(text("YarvNV.YarvNVControl"), "YarvNVControl Class");
    EXPECT_EQ(text("YarvNV.YarvNVControl\\CurVer"), "YarvNV.YarvNVControl.1");
    EXPECT_EQ(text("YarvNV.YarvNVControl.1"), "YarvNVControl Class");
    // Marker keys such as Insertable carry no value, so the test is only that the key exists: an
    // empty string passes and "(missing)" fails.
    EXPECT_NE(text("YarvNV.YarvNVControl.1\\Insertable"), "(missing)");
    EXPECT_EQ(text(clsidKey), "YarvNVControl Class");
    EXPECT_EQ(text(clsidKey + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(text(clsidKey + "\\MiscStatus"), "0");
    EXPECT_EQ(text(clsidKey + "\\MiscStatus\\1"), "132497");
    EXPECT_EQ(text(clsidKey + "\\TypeLib"), "{91E86EA7-B358-44DB-B236-8D7189A6AD11}");
    EXPECT_EQ(text(clsidKey + "\\Version"), "1.0");
    for (const char* marker : {"Programmable", "Control", "Insertable"})
        EXPECT_NE(text(clsidKey + "\\" + marker), "(missing)") << marker;
    const std::string toolbox = text(clsidKey + "\\ToolboxBitmap32");
    // The suffix ", 101" is five characters long. If the key were absent, the last five of
    // "(missing)" would be "sing)" and the comparison would fail.
    EXPECT_EQ(toolbox.substr(toolbox.size() - 5), ", 101");
    EXPECT_EQ(toolbox.front(), '/') << "the server's absolute path";

    // Without the driver's devices there is nothing to find, and nothing fails.
    zel::ComPtr<zel::IDispatch> control = Create();
    EXPECT_EQ(Invoke(control.get(), 2, G, {}).result.toI4(), 0);
}

TEST_F(DaemonTest, DrivesTheDaemonsCamerasByDispatchId)
{
    Daemon daemon({"--dir", m_folder, "--cameras", "2", "--pictures", "2", "--strict"});
    // Waiting for the ready line ensures that the daemon is up before the control looks for
    // devices; without it the camera count would be a race.
    ASSERT_EQ(daemon.FirstLine(), "ready " + m_folder);
    Control channel(m_folder + "/camsim.control");
    zel::ComPtr<zel::IDispatch> control = Create();
    zel::IDispatch* d = control.get();

    // Two enumerations, the same numbers.
    int cam = 0;
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(Invoke(d, 2, G, {}).result.toI4(), 2);
        for (cam = 0; cam < 2; ++cam)
            EXPECT_EQ(Invoke(d, 3, G, {Variant::byRef(&cam)}).result.toString(), "YARV");
    }
    // The number is passed by reference, so one variable serves every call. The loop above leaves
    // it at 2, one past the last camera, and it has to go back to 0.
    cam = 0;
    ASSERT_EQ(Invoke(d, 32, M, {Variant::byRef(&cam)}).hr, zel::S_OK);
    EXPECT_EQ(Invoke(d, 5, G, {Variant::byRef(&cam)}).result.toI4(), 2);
    // Reading the operation log also empties it. This call discards what connecting and counting
    // sent, so that the next check sees the flash write alone.
    channel.Operations();

    // A NAK to a register write.
    EXPECT_TRUE(channel.Ask({{"cmd", "fault"}, {"kind", "answer"}, {"byte", 0x15}, {"count", 3}, {"op", "set"}})
                    .value("ok")
                    .toBool());
    // Dispatch ids are not register numbers: id 17 writes register 7, while id 7 further down
    // writes register 2. The fault is armed for three answers, as many as the control makes tries,
    // so none is left over to spoil the date write.
    const auto nak = Invoke(d, 17, L, {Variant::byRef(&cam), Variant(1)});
    EXPECT_EQ(nak.hr, zel::DISP_E_EXCEPTION);
    EXPECT_EQ(nak.error.number(), zel::hresultOf(0x8004000E));
    EXPECT_EQ(nak.error.source(), "YarvNV.YarvNVControl.1");
    EXPECT_EQ(nak.error.description(), "Error: YARV_NAK1_RESPONSE");
    EXPECT_EQ(channel.Operations(), (std::vector<std::string>(3, "SetRegister 7"))) << "three tries";

    // A date before 1980 is refused and the camera hears nothing of it.
    const auto early = Invoke(d, 7, L, {Variant::byRef(&cam), Variant::date(29220.5)});  // 1 January 1980 minus a day
    EXPECT_EQ(Code(early), zel::E_FAIL);
    EXPECT_TRUE(channel.Operations().empty());
    const double date = 38353.5;  // 1 January 2005, 12:00
    EXPECT_EQ(Invoke(d, 7, L, {Variant::byRef(&cam), Variant::date(date)}).hr, zel::S_OK);
    // The register is read over the simulator's own channel, not through the control, so a
    // matching error in the control's reading could not hide one in its writing.
    const int stored = channel.Ask({{"cmd", "register"}, {"reg", 2}}).value("value").toInt();
    // 1 January 1970 is day 25569, so 38353.5 gives 12784.5 days, times 86400 is 1104580800
    // seconds. The upper bound leaves two seconds for the clock to advance.
    EXPECT_GE(stored, 1104580800);
    EXPECT_LE(stored, 1104580802) << "the camera's clock runs on from the time written";

    // A bad camera number.
    int far = 2;
    const auto bad = Invoke(d, 5, G, {Variant::byRef(&far)});
    EXPECT_EQ(bad.error.number(), zel::hresultOf(0x80040002));
    EXPECT_EQ(bad.error.description(), kCameraGone);

    // A picture, reported block by block.
    channel.Ask({{"cmd", "scenario"}, {"readBlock", 600}});
    // The log is attached before the transfer begins, since it has to catch the first block as
    // well.
    yarvtest::EventLog events(d);
    // Selects picture 1; the size and the data asked for next are those of the current picture.
    EXPECT_EQ(Invoke(d, 13, L, {Variant::byRef(&cam), Variant(1)}).hr, zel::S_OK);
    const int size = Invoke(d, 26, G, {Variant::byRef(&cam)}).result.toI4();
    zel::SafeArray picture = zel::SafeArray::fromBytes(std::vector<std::uint8_t>(static_cast<std::size_t>(size)));
    EXPECT_EQ(Invoke(d, 35, M, {Variant::byRef(&cam), Variant(size), Variant::byRef(&picture)}).hr, zel::S_OK);
    // FF D8 is the marker that starts every JPEG file.
    EXPECT_EQ(picture.bytes()[0], 0xFF);
    EXPECT_EQ(picture.bytes()[1], 0xD8);
    // One event per block, rounded up: 1500 bytes would give (1500 + 599) / 600 = 3 events, the
    // last for 300 bytes. The second number of an event is a running total, so the final one
    // equals the size.
    ASSERT_EQ(events.progress.size(), static_cast<std::size_t>((size + 599) / 600));
    EXPECT_EQ(events.progress.back().second, size);

    // An asynchronous capture: CommandDone once, on this thread.
    EXPECT_EQ(Invoke(d, 42, M, {Variant::byRef(&cam), Variant(1)}).hr, zel::S_OK);
    // Capture returns before the picture is taken, so CameraReady is polled until it is no longer
    // 0. CommandDone must have arrived by then, as nothing waits for it afterwards.
    while (Invoke(d, 57, G, {Variant::byRef(&cam)}).result.toI4() == 0)
        std::this_thread::yield();
    EXPECT_EQ(events.done, std::vector<std::int32_t>{0});
    ASSERT_EQ(events.doneThreads.size(), 1u);
    EXPECT_EQ(events.doneThreads.front(), std::this_thread::get_id());
    // The two pictures the daemon started with plus the one just captured.
    EXPECT_EQ(Invoke(d, 5, G, {Variant::byRef(&cam)}).result.toI4(), 3);
    EXPECT_EQ(Invoke(d, 33, M, {Variant::byRef(&cam)}).hr, zel::S_OK);
    EXPECT_TRUE(channel.Ask({{"cmd", "violations"}}).value("violations").toArray().isEmpty());
}

TEST_F(DaemonTest, ListsEveryDriverDeviceButConnectsOnlySupportedCameras)
{
    {
        zel::RegKey key;
        key.Create(zel::HKEY_CURRENT_USER, "Software\\Korvath\\Yarv\\SupportedCamera");
        // Replaces the list from SetUp with a name that no camera here reports. The camera that
        // connects below can therefore only have been admitted by the machine-wide list.
        key.SetString("Type_S", "NorlenZ");
        key.Create(zel::HKEY_LOCAL_MACHINE, "Software\\Korvath\\Yarv\\SupportedCamera");
        key.SetString("Type_S", "YARV DSC,GorwinUZ");
    }
    Daemon daemon({"--dir", m_folder, "--cameras", "3", "--profile", "generic,halvik,gorwin", "--strict"});
    ASSERT_EQ(daemon.FirstLine(), "ready " + m_folder);
    Control channel(m_folder + "/camsim.control");
    zel::ComPtr<zel::IDispatch> control = Create();
    zel::IDispatch* d = control.get();

    int cam = 0;
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(Invoke(d, 2, G, {}).result.toI4(), 3);
        // The unsupported device keeps its number and shows an empty name. Leaving it out would
        // move GorwinUZ from 2 to 1 and change the meaning of numbers held by clients.
        const char* names[] = {"YARV", "", "GorwinUZ"};
        for (cam = 0; cam < 3; ++cam)
            EXPECT_EQ(Invoke(d, 3, G, {Variant::byRef(&cam)}).result.toString(), names[cam]) << cam;
    }
    cam = 1;
    EXPECT_EQ(Code(Invoke(d, 32, M, {Variant::byRef(&cam)})), zel::hresultOf(0x80040005)) << "no camera of the list";
    EXPECT_EQ(Code(Invoke(d, 5, G, {Variant::byRef(&cam)})), zel::hresultOf(0x80040020))
        << "a refused device is never opened, so nothing reaches it";
    // The two inquiries match the two enumeration passes; neither the refused Connect nor the
    // picture count adds an entry.
    EXPECT_EQ(channel.Operations(1), (std::vector<std::string>{"Inquiry -1", "Inquiry -1"}));
    cam = 2;
    ASSERT_EQ(Invoke(d, 32, M, {Variant::byRef(&cam)}).hr, zel::S_OK);
    EXPECT_EQ(Invoke(d, 5, G, {Variant::byRef(&cam)}).result.toI4(), 0);
}

}  // namespace
