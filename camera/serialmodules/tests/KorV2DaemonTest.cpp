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
#include "com/ComRuntime.h"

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

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
