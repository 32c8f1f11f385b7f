// The generic serial camera as the host meets it: KorV212.CBase created by ProgID from the
// test registry, with its own hidden TRESSELLib.Tressel control, against the simulated serial
// camera daemon on a real pseudo-terminal. The control records every call it gets
// (TRESSEL_CALL_LOG); the test's event-loop pass writes "pump" into the same record and moves
// the manual clock on, so the record shows where the module lets the event loop run.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "FWK_Camera3.h"
#include "SerialSimProcess.h"
#include "automation/ErrorRecord.h"
#include "automation/ManualClock.h"
#include "automation/SafeArray.h"
#include "ProgramRunner.h"
#include "RegistryValues.h"
#include "automation/LateBinding.h"
#include "com/ComRuntime.h"
#include "registry/RegKey.h"
#include "testing/CtestEnvironment.h"

using FWKCam2::FWK_Camera3;
using serialsimtest::SerialSimProcess;
using zel::ErrorRecord;
using zel::Variant;
using Lines = std::vector<std::string>;

namespace {

ErrorRecord ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ErrorRecord& e) {
        return e;
    }
    return ErrorRecord();
}

class KorV2DaemonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = (std::filesystem::temp_directory_path() / ("korv2-serial-" + std::to_string(::getpid()))).string();
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        m_log = m_folder + "/calls.log";
        ::setenv("KORVATH_SERIAL", m_folder.c_str(), 1);
        ::setenv("TRESSEL_CALL_LOG", m_log.c_str(), 1);
        m_daemon = std::make_unique<SerialSimProcess>(m_folder, Lines{"--port", "COM1", "--strict", "--pictures", "2"});
        ASSERT_EQ(m_daemon->FirstLine(), "ready " + m_folder);
        m_pump.setInterval(0);
        QObject::connect(&m_pump, &QTimer::timeout, [this] {
            Record("pump");
            m_clock.advance(200);
        });
        m_pump.start();
        m_camera = zel::ComRuntime::CreateObjectAs<FWK_Camera3>("KorV212.CBase");
        ASSERT_TRUE(m_camera);
    }
    void TearDown() override
    {
        m_pump.stop();
        if (m_camera)
            ErrorOf([&] { m_camera->Shutdown(); });
        m_camera = nullptr;
        EXPECT_TRUE(m_daemon->Violations().empty()) << m_daemon->Violations().front();
        m_daemon.reset();
        std::filesystem::remove_all(m_folder);
    }
    void Record(const std::string& line) const
    {
        const int fd = ::open(m_log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        const std::string text = line + "\n";
        (void)::write(fd, text.data(), text.size());
        ::close(fd);
    }
    // The control's record since the last call.
    Lines Calls()
    {
        Lines lines;
        std::ifstream in(m_log);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        std::filesystem::remove(m_log);
        return lines;
    }
    static Lines Starting(const Lines& lines, const std::string& prefix)
    {
        Lines r;
        for (const auto& l : lines)
            if (l.rfind(prefix, 0) == 0)
                r.push_back(l);
        return r;
    }

    std::string m_folder;
    std::string m_log;
    zel::ManualClock m_clock;
    zel::Clock::Scoped m_useClock{m_clock};
    std::unique_ptr<SerialSimProcess> m_daemon;
    QTimer m_pump;
    zel::ComPtr<FWK_Camera3> m_camera;
};

TEST_F(KorV2DaemonTest, InitConnectsInStepsReadsTheCamerasSettingsAndLeavesItDisconnected)
{
    m_daemon->Ask({{"cmd", "value"}, {"code", 0x53}, {"set", -7}});
    m_daemon->Ask({{"cmd", "value"}, {"code", 0x50}, {"set", 2}});
    m_daemon->Ask({{"cmd", "value"}, {"code", 0x51}, {"set", 5}});
    EXPECT_EQ(m_camera->Init(1, 0), "");
    EXPECT_EQ(m_camera->get_CameraStatus(), 5);
    const Lines calls = Calls();
    const Lines connects = Starting(calls, "Connect");
    EXPECT_EQ(connects, (Lines{"Connect -> 255", "Connect -> 255", "Connect -> 255", "Connect -> 0", "Connect -> 255",
                               "Connect -> 255", "Connect -> 255", "Connect -> 0"}));
    // One event-loop pass after every connect poll, none while waiting for the camera.
    for (std::size_t i = 0; i + 1 < calls.size(); ++i) {
        if (calls[i].rfind("Connect", 0) == 0) {
            EXPECT_EQ(calls[i + 1], "pump") << i;
        }
        if (calls[i].rfind("CameraReady", 0) == 0) {
            EXPECT_NE(calls[i + 1], "pump") << i;
        }
    }
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "pump"), 8);
    // The settings were read from the camera, in this order.
    const Lines reads = {"PropExpoBias -> -7", "PropIsoSpeed -> 2", "PropMetering -> 5", "PropWhiteBalance -> 0",
                         "GetExposure -> 2 28 8000", "PropFocusMode -> 1"};
    auto at = std::search(calls.begin(), calls.end(), reads.begin(), reads.end());
    EXPECT_NE(at, calls.end());
    EXPECT_EQ(calls.front(), "PropPort = 1");
    EXPECT_EQ(calls[1], "PropSpeed = 0");
    EXPECT_EQ(calls.back(), "DisConnect");
    EXPECT_FALSE(m_daemon->Ask({{"cmd", "status"}}).value("session").toBool() &&
                 m_daemon->Ask({{"cmd", "status"}}).value("speed").toInt() != 0);

    // Shutdown lets the control go without disconnecting.
    m_daemon->Operations();
    m_camera->Shutdown();
    EXPECT_EQ(Starting(Calls(), "DisConnect"), Lines{});
    EXPECT_TRUE(m_daemon->Operations().empty());
}

TEST_F(KorV2DaemonTest, ACameraThatNeverConnectsGives2111OrNotFound)
{
    // The camera answers the check's wake-up, then asks for more time for ever.
    ASSERT_TRUE(m_daemon->Fault("slowConnect", -1, 1));
    const double start = m_clock.now();
    const ErrorRecord e = ErrorOf([&] { m_camera->Init(1, 0); });
    EXPECT_EQ(e.number(), 2111);
    EXPECT_EQ(e.source().rfind("CBase.Init!CBase.ConnectCamera!", 0), 0u) << e.source();
    EXPECT_EQ(m_camera->get_CameraStatus(), 4);
    EXPECT_GT((m_clock.now() - start) * 86400.0, 30.0);
    Lines calls = Calls();
    EXPECT_EQ(Starting(calls, "DisConnect").size(), 1u);  // the check's own; none after the failure

    // Asking for more time from the first wake-up on: no camera at all. The fault above stays
    // in force (its one skipped wake-up is used up), so a late wake-up of the first attempt
    // that the daemon handles only now is asked for more time as well; clearing and setting
    // the fault again would leave a moment in which such a wake-up gets its NAK, which the
    // next attempt would then read as the camera's answer.
    const ErrorRecord none = ErrorOf([&] { m_camera->Init(1, 0); });
    EXPECT_EQ(none.number(), 2101);
    EXPECT_EQ(none.source(), "CBase.Init!");
    EXPECT_EQ(m_camera->get_CameraStatus(), 8);
    const ErrorRecord member = ErrorOf([&] { m_camera->get_CameraID(); });
    EXPECT_EQ(member.number(), 2101);
    EXPECT_EQ(member.source(), "CBase.CameraID(Get)!CBase.ConnectCamera!");
}

TEST_F(KorV2DaemonTest, ACameraThatNeverComesReadyGives2113WithoutRunningTheEventLoop)
{
    ASSERT_EQ(m_camera->Init(1, 0), "");
    ASSERT_TRUE(m_daemon->Fault("notReady", -1));
    Calls();
    const ErrorRecord e = ErrorOf([&] { m_camera->get_CameraID(); });
    EXPECT_EQ(e.number(), 2113);
    EXPECT_EQ(e.source(), "CBase.CameraID(Get)!CBase.ConnectCamera!CBase.WaitForCamera!");
    EXPECT_EQ(e.description(), "Camera did not come ready in the time allotted.");
    EXPECT_EQ(m_camera->get_CameraStatus(), 5);
    const Lines calls = Calls();
    const auto first = std::find(calls.begin(), calls.end(), "CameraReady -> False");
    ASSERT_NE(first, calls.end());
    EXPECT_EQ(std::count(first, calls.end(), "pump"), 0);
    EXPECT_EQ(calls.back(), "DisConnect");
}

TEST_F(KorV2DaemonTest, EnumerateSelectAndCheck)
{
    const Variant list = m_camera->EnumerateCameras();
    const zel::SafeArray a = list.toArray();
    ASSERT_EQ(a.dims(), 2);
    EXPECT_EQ(a.ubound(1), 2);
    EXPECT_EQ(a.lbound(2), 0);
    EXPECT_EQ(a.ubound(2), 0);
    EXPECT_EQ(a.get(0, 0).vt(), zel::VT_I2);
    EXPECT_EQ(a.get(0, 0).toI4(), 0);
    EXPECT_EQ(a.get(1, 0).toString(), "WT2NA");
    EXPECT_EQ(a.get(2, 0).toString(), "KORVATH-S1");
    Lines calls = Calls();
    EXPECT_EQ(calls.front(), "PropPort = 0");
    EXPECT_EQ(calls[1], "PropSpeed = 0");

    const ErrorRecord e = ErrorOf([&] { m_camera->SelectCamera("korvath-s1"); });
    EXPECT_EQ(e.number(), 2118);
    EXPECT_EQ(e.description(), "Camera 'korvath-s1' was not found.");
    EXPECT_EQ(e.source(), "CBase.FWK_Camera3_SelectCamera!");
    EXPECT_EQ(m_camera->get_CameraStatus(), 5);
    EXPECT_EQ(Calls().back(), "DisConnect");
    m_camera->SelectCamera("KORVATH-S1");
    Calls();

    EXPECT_TRUE(m_camera->CheckForCamera(1, 6));
    calls = Calls();
    EXPECT_EQ(calls.front(), "PropPort = 1");
    EXPECT_EQ(calls[1], "PropSpeed = 6");
    EXPECT_EQ(m_camera->get_CameraStatus(), 4);

    m_camera->put_CameraID("Pond");
    EXPECT_EQ(m_camera->get_CameraID(), "Pond");
    EXPECT_EQ(m_daemon->Ask({{"cmd", "status"}}).value("id").toString(), "Pond");
}

// Runs exiftool on a file and gives its one-line answer.
std::string ExifTool(const std::string& args)
{
    std::string out;
    if (FILE* pipe = ::popen(("exiftool -s -s -s " + args + " 2>/dev/null").c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            out += buffer;
        ::pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

TEST_F(KorV2DaemonTest, EveryModelClassCapturesAndDownloadsFromTheSimulatedCamera)
{
    for (const char* progId : {"KorV212.Marvik", "KorV212.Istrel", "KorV212.Zorvel", "KorV212.Kivren"}) {
        const std::string cls = std::string(progId).substr(8);
        zel::ComPtr<FWK_Camera3> model = zel::ComRuntime::CreateObjectAs<FWK_Camera3>(progId);
        ASSERT_TRUE(model) << progId;
        EXPECT_EQ(model->Init(1, 0), "");
        const std::int32_t before = model->get_NumberOfPics();

        // A DC1 on the ISO push is passed over; the picture is taken.
        ASSERT_TRUE(m_daemon->Fault("dc1", -1, 0, 0x50));
        Calls();
        const std::int32_t number = model->CapturePic(5);
        EXPECT_EQ(number, before + 1) << cls;
        const Lines calls = Calls();
        EXPECT_EQ(Starting(calls, "SetCaptureMode").size(), 1u);
        EXPECT_EQ(Starting(calls, "Capture").size(), 1u);
        EXPECT_EQ(model->get_CameraStatus(), 5);

        const Variant bytes = model->DownloadPic(number);
        ASSERT_EQ(bytes.vt(), zel::VT_ARRAY | zel::VT_UI1) << cls;
        const zel::SafeArray array = bytes.toArray();
        const std::vector<std::uint8_t> data = array.bytes();
        ASSERT_GT(data.size(), 4u);
        EXPECT_EQ(data[0], 0xFF);
        EXPECT_EQ(data[1], 0xD8);
        const std::string file = m_folder + "/" + cls + ".jpg";
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                    static_cast<std::streamsize>(data.size()));
        EXPECT_EQ(ExifTool("-FileType " + file), "JPEG") << cls;
        // The same picture again gives the same bytes.
        EXPECT_EQ(model->DownloadPic(number).toArray().bytes(), data);

        // A DC1 on the capture itself fails the member, and nothing new is counted.
        m_daemon->Ask({{"cmd", "clearFaults"}});
        ASSERT_TRUE(m_daemon->Fault("dc1", -1, 0, 0x02));
        const ErrorRecord e = ErrorOf([&] { model->CapturePic(5); });
        EXPECT_EQ(e.number(), 15) << cls;
        EXPECT_EQ(e.source().rfind(cls + ".CapturePic!CBase.CapturePic!", 0), 0u) << e.source();
        EXPECT_EQ(model->get_CameraStatus(), 5);
        m_daemon->Ask({{"cmd", "clearFaults"}});
        EXPECT_EQ(model->get_NumberOfPics(), number);

        model->Shutdown();
        EXPECT_EQ(ErrorOf([&] { model->CapturePic(5); }).source().rfind(cls + ".CapturePic!", 0), 0u);
    }
}

// --- registration ---

using modeltest::HkcrValue;
using modeltest::ModelsValue;

// zelregsvr of this build on the module, into a registry of the test's own.
class KorV2RegistrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = std::filesystem::temp_directory_path() / ("korv2-reg-" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        m_saved = std::getenv("ZEL_REGISTRY") ? std::getenv("ZEL_REGISTRY") : "";
        ::setenv("ZEL_REGISTRY", (m_dir / "registry.db").c_str(), 1);
    }
    void TearDown() override
    {
        ::setenv("ZEL_REGISTRY", m_saved.c_str(), 1);
        std::filesystem::remove_all(m_dir);
    }
    static int RegisterServer(bool unregister)
    {
        const std::string build = zel::testing::buildDir();
        std::vector<std::string> args = {build + "/bin/zelregsvr"};
        if (unregister)
            args.push_back("-u");
        args.push_back(build + "/lib/libKorV2.so");
        int exitCode = -1;
        camsimtest::RunProgram(args, &exitCode);
        return exitCode;
    }
    std::filesystem::path m_dir;
    std::string m_saved;
};

TEST_F(KorV2RegistrationTest, ZelregsvrRegistersTheClassesTheTypeLibraryAndTheModelEntriesAndTakesThemBack)
{
    {
        // An entry the user made for one model stays as it is, through both directions.
        zel::RegKey models;
        ASSERT_EQ(models.Create(zel::HKEY_LOCAL_MACHINE, "SOFTWARE\\Vellmar\\Framewick\\1.5\\Models"), 0);
        ASSERT_EQ(models.SetString("Korvath Zorvel", "Custom.Zorvel"), 0);
    }
    ASSERT_EQ(RegisterServer(false), 0);

    // The identities as the classes' descriptions give them.
    struct Identity {
        std::string name, progId, clsid, iid, cameraName;
    };
    const std::vector<Identity> identities = {
        {"Marvik", "KorV212.Marvik", "{E3F717A5-D812-4D79-AF72-1F438546E7A2}", "{FEA8D4D2-074B-4277-92BC-BE7EF577F760}",
         "Korvath MarvikZoom"},
        {"Istrel", "KorV212.Istrel", "{95C030EC-0B8B-4A2C-A47E-BD9424791DA4}", "{112DE4E8-6A06-45F0-BB3D-CDB64F094952}",
         "Korvath IstrelUltraZoom"},
        {"Zorvel", "KorV212.Zorvel", "{352630C3-A870-48F1-A4DB-D63556716963}", "{DA3258EA-0110-4011-A662-DC710F421B32}",
         "Korvath Zorvel"},
        {"Kivren", "KorV212.Kivren", "{D48006D4-8BC9-41F7-BA3D-A4F210E2E830}", "{174AF542-E592-491D-87B2-764D73E41CC0}",
         "Korvath KivrenZoom"},
    };
    const std::string library = HkcrValue("CLSID\\{99AE1A87-C7CD-4156-9690-C15847F7CCE7}\\TypeLib");
    ASSERT_NE(library, "<none>");
    EXPECT_EQ(HkcrValue("KorV212.CBase\\CLSID"), "{99AE1A87-C7CD-4156-9690-C15847F7CCE7}");
    for (const Identity& m : identities) {
        SCOPED_TRACE(m.name);
        EXPECT_EQ(HkcrValue(m.progId + "\\CLSID"), m.clsid);
        EXPECT_EQ(HkcrValue("CLSID\\" + m.clsid + "\\ProgID"), m.progId);
        EXPECT_EQ(HkcrValue("CLSID\\" + m.clsid + "\\InprocServer32", "ThreadingModel"), "Apartment");
        EXPECT_EQ(HkcrValue("CLSID\\" + m.clsid + "\\TypeLib"), library);
        EXPECT_EQ(HkcrValue("Interface\\" + m.iid), "_" + m.name);
        if (m.name != "Zorvel") {
            EXPECT_EQ(ModelsValue(m.cameraName), m.progId);
        }
    }
    EXPECT_EQ(ModelsValue("Korvath Zorvel"), "Custom.Zorvel") << "the user's entry is not overwritten";
    EXPECT_EQ(HkcrValue("TypeLib\\" + library + "\\1.0"), "Vellmar Korvath V2.12 CSMs");

    // The type library describes each class: its default interface without members, and the
    // camera interface.
    const zel::TypeLibrary* described = nullptr;
    ASSERT_EQ(zel::ComRuntime::LoadRegTypeLib(zel::Guid::parse(library), 1, 0, described), zel::S_OK);
    ASSERT_NE(described, nullptr);
    EXPECT_EQ(described->name, "KorV212");
    for (const char* name : {"CBase", "Marvik", "Istrel", "Zorvel", "Kivren"}) {
        const zel::TypeLibrary::Type* coclass = described->find(name);
        ASSERT_NE(coclass, nullptr) << name;
        EXPECT_EQ(coclass->interfaces, (std::vector<std::string>{"_" + std::string(name), "_FWK_Camera3"}));
        const zel::TypeLibrary::Type* defaultInterface = described->find("_" + std::string(name));
        ASSERT_NE(defaultInterface, nullptr) << name;
        EXPECT_TRUE(defaultInterface->members.empty()) << name;
    }

    // Created by ProgID from the registry; by name through _Marvik nothing is found.
    zel::ComPtr<FWK_Camera3> camera = zel::ComRuntime::CreateObjectAs<FWK_Camera3>("KorV212.Marvik");
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->get_CameraName(), "Korvath MarvikZoom");
    void* raw = nullptr;
    ASSERT_EQ(camera->QueryInterface(zel::Guid::parse("{FEA8D4D2-074B-4277-92BC-BE7EF577F760}"), &raw), zel::S_OK);
    zel::ComPtr<zel::IDispatch> own = zel::ComPtr<zel::IDispatch>::adopt(static_cast<zel::IDispatch*>(raw));
    EXPECT_EQ(ErrorOf([&] { zel::LateBinding::call(own.get(), "CapturePic", {Variant(1)}); }).number(), 438);
    own = nullptr;
    camera = nullptr;

    // Unregistering takes back what registering added, and only that.
    ASSERT_EQ(RegisterServer(true), 0);
    for (const Identity& m : identities) {
        EXPECT_EQ(HkcrValue(m.progId + "\\CLSID"), "<none>");
        EXPECT_EQ(HkcrValue("Interface\\" + m.iid), "<none>");
        if (m.name != "Zorvel") {
            EXPECT_EQ(ModelsValue(m.cameraName), "<none>");
        }
    }
    EXPECT_EQ(HkcrValue("TypeLib\\" + library + "\\1.0"), "<none>");
    EXPECT_EQ(ModelsValue("Korvath Zorvel"), "Custom.Zorvel");
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
