// CBase in this process over a scripted stand-in for the serial control, on a manual clock:
// the connect loop (one event-loop pass per poll, 30 seconds), the ready wait (5 seconds
// from the start rounded to the second, no event loop), both across midnight, the members
// that find, select, initialise and release the camera, and how each passes errors on.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "CBase.h"
#include "CModel.h"
#include "ModelTable.h"
#include "TRESSELLib.h"
#include "automation/DispatchBinding.h"
#include "automation/DispatchObject.h"
#include "automation/ManualClock.h"
#include "automation/SafeArray.h"

using KorV2::CBase;
using zel::ErrorRecord;
using zel::Variant;
namespace ids = TRESSELLib;

namespace {

// The control members CBase uses, answering from a script and recording every call.
class ScriptedControl : public zel::DispatchObject {
public:
    // Points at the fixture's record and is not owned. It has to be set before the first call,
    // because Call writes through it without a test; SetUp does so before the camera is created.
    std::vector<std::string>* calls = nullptr;
    // Script for the connect answer: 0 means connected, 255 makes CBase poll again, and another
    // value such as 12 ends its loop as a failure.
    std::function<int()> connect = [] { return 0; };
    std::function<bool()> ready = [] { return true; };
    std::function<void(const std::string&)> fail;  // throws for the member named, if it likes
    std::string id = "KORVATH-S1";
    std::string name = "WT2NA";
    int idReads = 0;

    // Records first and lets the script throw second, so a refused call still stands in the record
    // and tests can count attempts. Where the member changes state after this call, the throw also
    // leaves that state as it was.
    void Call(const std::string& text)
    {
        calls->push_back(text);
        if (fail)
            fail(text);
    }
    // A write is recorded as name, equals sign and value, a read as the bare name. A failure
    // script can therefore refuse "PropIsoSpeed=9" and still let the read "PropIsoSpeed" through.
    void letPort(int v) { Call("PropPort=" + std::to_string(v)); }
    void letSpeed(int v) { Call("PropSpeed=" + std::to_string(v)); }
    int Connect()
    {
        // The script is asked before the call is recorded, because its answer is part of the text:
        // three busy polls and a success read "Connect 255" three times, then "Connect 0".
        const int answer = connect();
        Call("Connect " + std::to_string(answer));
        return answer;
    }
    int DisConnect()
    {
        Call("DisConnect");
        return 0;
    }
    bool getReady()
    {
        Call("CameraReady");
        // The poll is in the record before the script runs, so waits can be counted even when the
        // script answers false each time.
        return ready();
    }
    std::string getID()
    {
        ++idReads;
        Call("PropCameraID");
        return id;
    }
    void letID(std::string v)
    {
        // Recorded before the store: if the script refuses the new id, the old one remains.
        Call("PropCameraID=" + v);
        id = v;
    }
    std::string getName()
    {
        Call("PropCameraName");
        return name;
    }
    // Held in the control's own tenths of a stop around zero. CBase adds 100 for its callers, so
    // -7 here is read as 93 there.
    int bias = -7;
    int getBias()
    {
        Call("PropExpoBias");
        return bias;
    }
    int iso = 2;
    int getIso()
    {
        Call("PropIsoSpeed");
        return iso;
    }
    int metering = 3;
    int getMetering()
    {
        Call("PropMetering");
        return metering;
    }
    int whiteBalance = 4;
    int getWhiteBalance()
    {
        Call("PropWhiteBalance");
        return whiteBalance;
    }
    int focus = 1;
    int getFocus()
    {
        Call("PropFocusMode");
        return focus;
    }
    // Answers 2, 56 and 8000 whatever SetExposure was given. Tests use this to tell what the
    // camera reported from what the caller asked for.
    void GetExposure(int& program, int& aperture, int& shutter)
    {
        Call("GetExposure");
        program = 2;
        aperture = 56;
        shutter = 8000;
    }

    // Pictures: a camera of `pictures` pictures of `size` bytes each.
    int pictures = 3;
    // The value a preview with capture has to put back when it is done.
    int resolution = 2;
    int current = 0;
    int size = 1000;
    // GetPicTagProp hands out these 19 values by index. GetPicProps divides entry 1 by entry 2 for
    // the shutter time and entry 3 by entry 4 for the f-number, so the initial zeros lead to a
    // division error unless a test fills them.
    std::vector<int> tags = std::vector<int>(19, 0);
    int remaining = 41, battery = 2;
    void letBias(int v)
    {
        Call("PropExpoBias=" + std::to_string(v));
        bias = v;
    }
    void letIso(int v)
    {
        Call("PropIsoSpeed=" + std::to_string(v));
        iso = v;
    }
    void letMetering(int v)
    {
        Call("PropMetering=" + std::to_string(v));
        metering = v;
    }
    void letWhiteBalance(int v)
    {
        Call("PropWhiteBalance=" + std::to_string(v));
        whiteBalance = v;
    }
    int getResolution()
    {
        Call("PropResolution");
        return resolution;
    }
    void letResolution(int v)
    {
        Call("PropResolution=" + std::to_string(v));
        resolution = v;
    }
    int getPicCount()
    {
        Call("PropPicCount");
        return pictures;
    }
    // The selected number also goes into the file name and the picture bytes, so a result shows
    // which picture was selected: after 2 the name is "PIC2.JPG".
    void letCurrent(int v)
    {
        Call("PropCurrentPicture=" + std::to_string(v));
        current = v;
    }
    int getPicSize()
    {
        Call("PropPicSize");
        return size;
    }
    std::string getFileName()
    {
        Call("PropFileName");
        return "PIC" + std::to_string(current) + ".JPG";
    }
    void SetCaptureMode(int& flag, int& count, int unused)
    {
        // The third argument is recorded in spite of its name, so the expected texts end in the 1
        // that CBase passes.
        Call("SetCaptureMode " + std::to_string(flag) + " " + std::to_string(count) + " " + std::to_string(unused));
    }
    // Records its arguments and keeps nothing, so a later GetExposure does not reflect them.
    void SetExposure(int& program, int aperture, int shutter)
    {
        Call("SetExposure " + std::to_string(program) + " " + std::to_string(aperture) + " " + std::to_string(shutter));
    }
    // Settings read and written at every call, by dispatch id.
    std::map<zel::DispId, int> values;
    // Record names by dispatch id, filled in SetUp. An id left out there would be recorded with an
    // empty name, since the map lookup creates the entry.
    std::map<zel::DispId, std::string> names;
    double time = 0;
    // One instance per dispatch id stands behind several plain integer settings. A setting reads 0
    // until it is written, and reads and writes meet in the same map entry.
    template <zel::DispId Id>
    int getValue()
    {
        Call(names[Id]);
        return values[Id];
    }
    template <zel::DispId Id>
    void letValue(int v)
    {
        Call(names[Id] + "=" + std::to_string(v));
        values[Id] = v;
    }
    void letFocus(int v)
    {
        Call("PropFocusMode=" + std::to_string(v));
        focus = v;
    }
    double getTime()
    {
        Call("PropCameraTime");
        return time;
    }
    void letTime(Variant v)
    {
        // Only the type of the value goes into the record, so the test checks that CBase sends a
        // true date variant; the value itself is checked through getTime.
        Call(std::string("PropCameraTime=") + (v.vt() == zel::VT_DATE ? "date" : "other"));
        time = v.toDate();
    }
    void SetLcdMode(int mode) { Call("SetLcdMode " + std::to_string(mode)); }
    void Capture()
    {
        // The picture is counted after the script had its chance to throw, so a refused capture
        // leaves the count alone.
        Call("Capture");
        ++pictures;
    }
    void Preview() { Call("Preview"); }
    void ErasePicture()
    {
        Call("ErasePicture");
        --pictures;
    }
    // Fills the array that the caller supplies inside the variant, from its own lower bound, and
    // stores it back. Byte i is i * 7 + current, cut to eight bits: for picture 3, byte 37 is 262
    // - 256 = 6. The pattern shows both a shifted byte and a wrong picture.
    void GetPicture(int& n, Variant& buffer)
    {
        Call("GetPicture " + std::to_string(n));
        zel::SafeArray array = buffer.deref().toArray();
        for (int i = 0; i < n; ++i)
            array.put(array.lbound(1) + i, Variant(static_cast<unsigned char>(i * 7 + current)));
        buffer.store(Variant(array));
    }
    // Writes indexes 0 to 18, so the caller's array has to cover at least that range.
    void GetPicTagProp(Variant& record)
    {
        Call("GetPicTagProp");
        zel::SafeArray array = record.deref().toArray();
        for (int i = 0; i < 19; ++i)
            array.put(i, Variant(tags[static_cast<std::size_t>(i)]));
        record.store(Variant(array));
    }
    // The first three outputs get 9, a value that neither battery (2) nor remaining (41) has, so a
    // caller that reads the wrong output is found out.
    void GetCameraStatus(int& a, int& b, int& c, int& r, int& bat)
    {
        Call("GetCameraStatus");
        a = 9;
        b = 9;
        c = 9;
        r = remaining;
        bat = battery;
    }

protected:
    const zel::DispatchTable& dispatchTable() const override
    {
        using B = zel::DispatchBinding;
        using C = ScriptedControl;
        // Built once and shared by all instances; the entries name member functions, not objects.
        // A property that is read and written has two entries under one id, told apart by kind,
        // while PropPort and PropSpeed can only be written. A control member that CBase starts to
        // use needs an entry here before a test can script it.
        static const zel::DispatchTable table(
            "ScriptedControl",
            {
                B::let<&C::letSpeed>("PropSpeed", ids::DISPID_PropSpeed),
                B::let<&C::letPort>("PropPort", ids::DISPID_PropPort),
                B::get<&C::getID>("PropCameraID", ids::DISPID_PropCameraID),
                B::let<&C::letID>("PropCameraID", ids::DISPID_PropCameraID),
                B::get<&C::getName>("PropCameraName", ids::DISPID_PropCameraName),
                B::get<&C::getReady>("CameraReady", ids::DISPID_CameraReady),
                B::get<&C::getWhiteBalance>("PropWhiteBalance", ids::DISPID_PropWhiteBalance),
                B::get<&C::getBias>("PropExpoBias", ids::DISPID_PropExpoBias),
                B::get<&C::getMetering>("PropMetering", ids::DISPID_PropMetering),
                B::get<&C::getIso>("PropIsoSpeed", ids::DISPID_PropIsoSpeed),
                B::get<&C::getFocus>("PropFocusMode", ids::DISPID_PropFocusMode),
                B::method<&C::Connect>("Connect", ids::DISPID_Connect),
                B::method<&C::DisConnect>("DisConnect", ids::DISPID_DisConnect),
                B::method<&C::GetExposure>("GetExposure", ids::DISPID_GetExposure),
                B::let<&C::letBias>("PropExpoBias", ids::DISPID_PropExpoBias),
                B::let<&C::letIso>("PropIsoSpeed", ids::DISPID_PropIsoSpeed),
                B::let<&C::letMetering>("PropMetering", ids::DISPID_PropMetering),
                B::let<&C::letWhiteBalance>("PropWhiteBalance", ids::DISPID_PropWhiteBalance),
                B::get<&C::getResolution>("PropResolution", ids::DISPID_PropResolution),
                B::let<&C::letResolution>("PropResolution", ids::DISPID_PropResolution),
                B::get<&C::getPicCount>("PropPicCount", ids::DISPID_PropPicCount),
                B::let<&C::letCurrent>("PropCurrentPicture", ids::DISPID_PropCurrentPicture),
                B::get<&C::getPicSize>("PropPicSize", ids::DISPID_PropPicSize),
                B::get<&C::getFileName>("PropFileName", ids::DISPID_PropFileName),
                B::method<&C::SetCaptureMode>("SetCaptureMode", ids::DISPID_SetCaptureMode),
                B::method<&C::SetExposure>("SetExposure", ids::DISPID_SetExposure),
                B::method<&C::Capture>("Capture", ids::DISPID_Capture),
                B::method<&C::Preview>("Preview", ids::DISPID_Preview),
                B::method<&C::ErasePicture>("ErasePicture", ids::DISPID_ErasePicture),
                B::method<&C::GetPicture>("GetPicture", ids::DISPID_GetPicture),
                B::method<&C::GetPicTagProp>("GetPicTagProp", ids::DISPID_GetPicTagProp),
                B::method<&C::GetCameraStatus>("GetCameraStatus", ids::DISPID_GetCameraStatus),
                B::get<&C::getValue<ids::DISPID_PropFlash>>("PropFlash", ids::DISPID_PropFlash),
                B::let<&C::letValue<ids::DISPID_PropFlash>>("PropFlash", ids::DISPID_PropFlash),
                B::get<&C::getValue<ids::DISPID_PropPowerSaveCamera>>("PropPowerSaveCamera", ids::DISPID_PropPowerSaveCamera),
                B::let<&C::letValue<ids::DISPID_PropPowerSaveCamera>>("PropPowerSaveCamera", ids::DISPID_PropPowerSaveCamera),
                B::get<&C::getValue<ids::DISPID_PropPowerSaveHost>>("PropPowerSaveHost", ids::DISPID_PropPowerSaveHost),
                B::let<&C::letValue<ids::DISPID_PropPowerSaveHost>>("PropPowerSaveHost", ids::DISPID_PropPowerSaveHost),
                B::get<&C::getValue<ids::DISPID_PropPowerSaveLCD>>("PropPowerSaveLCD", ids::DISPID_PropPowerSaveLCD),
                B::let<&C::letValue<ids::DISPID_PropPowerSaveLCD>>("PropPowerSaveLCD", ids::DISPID_PropPowerSaveLCD),
                B::get<&C::getValue<ids::DISPID_PropFocusPosition>>("PropFocusPosition", ids::DISPID_PropFocusPosition),
                B::let<&C::letValue<ids::DISPID_PropFocusPosition>>("PropFocusPosition", ids::DISPID_PropFocusPosition),
                B::get<&C::getValue<ids::DISPID_PropOpticalZoom>>("PropOpticalZoom", ids::DISPID_PropOpticalZoom),
                B::let<&C::letValue<ids::DISPID_PropOpticalZoom>>("PropOpticalZoom", ids::DISPID_PropOpticalZoom),
                B::get<&C::getValue<ids::DISPID_PropLCDBrightness>>("PropLCDBrightness", ids::DISPID_PropLCDBrightness),
                B::let<&C::letValue<ids::DISPID_PropLCDBrightness>>("PropLCDBrightness", ids::DISPID_PropLCDBrightness),
                B::let<&C::letFocus>("PropFocusMode", ids::DISPID_PropFocusMode),
                B::get<&C::getTime>("PropCameraTime", ids::DISPID_PropCameraTime),
                B::let<&C::letTime>("PropCameraTime", ids::DISPID_PropCameraTime),
                B::method<&C::SetLcdMode>("SetLcdMode", ids::DISPID_SetLcdMode),
            });
        return table;
    }
};

// Runs the action and gives back the error record it throws. When nothing is thrown, a default
// record comes back and the caller's comparison with the expected number reports it. Exceptions of
// other types are not caught and fail the test by themselves.
ErrorRecord ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ErrorRecord& e) {
        return e;
    }
    return ErrorRecord();
}

// 13 December 2026 at hh:mm:ss as an automation date.
double At(int h, int m, double s) { return 46369.0 + (h * 3600 + m * 60 + s) / 86400.0; }

// Gives each test a fresh CBase, control, clock and event pump. Time in the connect loop moves
// only because the pump timer advances the manual clock, so a thirty-second wait runs without real
// waiting. The one call record takes both control calls and pumps, which lets a test check their
// order against each other.
class CBaseConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_clock.setNow(At(10, 0, 0));
        m_control = zel::makeObject<ScriptedControl>();
        // Done before the camera exists, so that no control call can come before the record is
        // attached.
        m_control->calls = &m_calls;
        m_control->names = {{ids::DISPID_PropFlash, "PropFlash"},
                            {ids::DISPID_PropPowerSaveCamera, "PropPowerSaveCamera"},
                            {ids::DISPID_PropPowerSaveHost, "PropPowerSaveHost"},
                            {ids::DISPID_PropPowerSaveLCD, "PropPowerSaveLCD"},
                            {ids::DISPID_PropFocusPosition, "PropFocusPosition"},
                            {ids::DISPID_PropOpticalZoom, "PropOpticalZoom"},
                            {ids::DISPID_PropLCDBrightness, "PropLCDBrightness"}};
        // The factory uses a plain pointer; m_control keeps the control alive, also after Shutdown
        // has dropped the camera's holder, so tests may go on reading its state.
        ScriptedControl* control = m_control.get();
        m_camera = CBase::create([control] { return zel::ComPtr<zel::IDispatch>(control); });
        // Every pass of the event loop is seen in the call record, and moves the clock on.
        m_pump.setInterval(0);
        // With interval 0 the timer fires on each pass of the event loop. Each firing leaves
        // "pump" in the record and moves the clock by the step, so the number of pumps is the
        // number of passes that CBase made.
        QObject::connect(&m_pump, &QTimer::timeout, [this] {
            m_calls.push_back("pump");
            m_clock.advance(m_pumpStepMs);
        });
        m_pump.start();
    }
    void TearDown() override { m_pump.stop(); }

    // A control that answers 255 from now on (and 0 before).
    std::vector<std::string> Only(const std::string& prefix)
    {
        // Returns the recorded calls that begin with the prefix, in their order. The match is at
        // position 0 only, so "Connect" finds "Connect 255" but not "DisConnect", and
        // "PropExpoBias" finds the read as well as the writes.
        std::vector<std::string> r;
        for (const auto& c : m_calls)
            if (c.rfind(prefix, 0) == 0)
                r.push_back(c);
        return r;
    }
    // Brings the camera to the state most tests start from: found, settings in the cache, record
    // empty. The ASSERT leaves this helper only, not the test that called it. The clock has moved
    // by the pumps of the connects, so tests that need an exact start time set the clock after
    // this call.
    void Init()
    {
        ASSERT_EQ(m_camera->Init(1, 0), "");
        m_calls.clear();
    }

    zel::ManualClock m_clock;
    // Declared after m_clock because it refers to it: members are built in order and destroyed in
    // reverse, so the manual clock outlives its use as the current clock.
    zel::Clock::Scoped m_useClock{m_clock};
    std::vector<std::string> m_calls;
    zel::ComPtr<ScriptedControl> m_control;
    zel::ComPtr<CBase> m_camera;
    QTimer m_pump;
    // At 100 ms a pass, the thirty-second connect limit takes about 300 pumps.
    std::int64_t m_pumpStepMs = 100;
};

// Init connects twice: a first time to see whether a camera is there, then again to read its
// settings. The poll counter runs across both, so polls 1 to 3 are busy, poll 4 ends the check and
// poll 5 is the second connect.
TEST_F(CBaseConnectionTest, InitConnectsAfterThreeTimes255ReadsTheSettingsAndDisconnects)
{
    int polls = 0;
    m_control->connect = [&] { return ++polls <= 3 ? 255 : 0; };
    EXPECT_EQ(m_camera->Init(3, 5), "");
    EXPECT_EQ(m_camera->get_CameraStatus(), 5);
    // The order is the point of this list. A pump follows every connect answer, also the
    // successful one. The check disconnects with no readiness poll, while the second connection
    // polls readiness once before the reads and once before its disconnect.
    const std::vector<std::string> expected = {
        "PropPort=3", "PropSpeed=5", "Connect 255", "pump", "Connect 255", "pump", "Connect 255", "pump",
        "Connect 0", "pump", "DisConnect", "Connect 0", "pump", "CameraReady", "PropExpoBias", "PropIsoSpeed",
        "PropMetering", "PropWhiteBalance", "GetExposure", "PropFocusMode", "CameraReady", "DisConnect"};
    EXPECT_EQ(m_calls, expected);
    // The cache keeps the control's own units: bias -7 without the added 100, aperture in tenths
    // (56), shutter in microseconds (8000).
    const CBase::CachedSettings cached = m_camera->Cached();
    EXPECT_EQ(cached.bias, -7.0);
    EXPECT_EQ(cached.iso, 2);
    EXPECT_EQ(cached.metering, 3);
    EXPECT_EQ(cached.whiteBalance, 4);
    EXPECT_EQ(cached.programMode, 2);
    EXPECT_EQ(cached.aperture, 56);
    EXPECT_EQ(cached.shutter, 8000);
    EXPECT_EQ(cached.focusMode, 1);
    ASSERT_NE(m_camera->Holder(), nullptr);
    EXPECT_EQ(m_camera->Holder()->Caption(), "Form1");
}

TEST_F(CBaseConnectionTest, ConnectingLongerThanThirtySecondsFailsWith2111AndLeavesTheStatus)
{
    int polls = 0;
    // The first connect belongs to the camera check and succeeds; the later ones stay busy. The
    // failure so falls in Init's own connect, which gives 2111 with the ConnectCamera label, and
    // the status keeps the 4 that the check left.
    m_control->connect = [&] { return ++polls == 1 ? 0 : 255; };
    const double start = m_clock.now();
    const ErrorRecord e = ErrorOf([&] { m_camera->Init(1, 0); });
    EXPECT_EQ(e.number(), 2111);
    EXPECT_EQ(e.source(), "CBase.Init!CBase.ConnectCamera!");
    EXPECT_EQ(e.description(), "Error connecting to camera.\r\nCheck cables, camera status and try again.");
    EXPECT_EQ(m_camera->get_CameraStatus(), 4);
    // No disconnect and no second attempt after the failed connect; one pump per poll.
    const std::vector<std::string> connects = Only("Connect");
    EXPECT_EQ(std::count(m_calls.begin(), m_calls.end(), "pump"), static_cast<long>(connects.size()));
    EXPECT_EQ(std::count(m_calls.begin(), m_calls.end(), "DisConnect"), 1);  // CheckForCamera's own
    EXPECT_EQ(m_calls.back(), "pump");
    // Clock values are days, so the difference times 86400 is seconds. The half second of room
    // covers the check's own pump and the step that crosses the limit, at 100 ms each.
    const double seconds = (m_clock.now() - start) * 86400.0;
    EXPECT_GT(seconds, 30.0);
    EXPECT_LT(seconds, 30.5);

    // The same inside CheckForCamera: 2101 and the status "not found"; then every camera
    // member fails with 2101 at once.
    m_control->connect = [] { return 255; };
    // Now the check itself meets a busy camera, so the number is 2101 and the source has no
    // ConnectCamera label.
    const ErrorRecord notFound = ErrorOf([&] { m_camera->Init(1, 0); });
    EXPECT_EQ(notFound.number(), 2101);
    EXPECT_EQ(notFound.source(), "CBase.Init!");
    EXPECT_EQ(notFound.description(), "No camera was found.");
    EXPECT_EQ(m_camera->get_CameraStatus(), 8);
    m_calls.clear();
    // The status "not found" is enough to refuse the call, so the empty record below proves that
    // the control is not touched.
    const ErrorRecord member = ErrorOf([&] { m_camera->get_CameraID(); });
    EXPECT_EQ(member.number(), 2101);
    EXPECT_EQ(member.source(), "CBase.CameraID(Get)!CBase.ConnectCamera!");
    EXPECT_TRUE(m_calls.empty());
    // A failure answer (not 255) ends the loop at once.
    m_control->connect = [] { return 12; };
    m_calls.clear();
    // A camera marked as not found can still be searched for. Port and speed -1 are sent as 0, not
    // as the port 1 of the Init before.
    EXPECT_FALSE(m_camera->CheckForCamera(-1, -1));
    EXPECT_EQ(m_calls, (std::vector<std::string>{"PropPort=0", "PropSpeed=0", "Connect 12", "pump"}));
}

TEST_F(CBaseConnectionTest, TheReadyWaitGives2113AfterFiveSecondsAndNeverRunsTheEventLoop)
{
    Init();
    m_clock.setNow(At(10, 0, 0.4));  // the start rounds down to 10:00:00
    // Collects the time of each poll, including those of the second wait that the disconnect makes
    // after the first has failed.
    std::vector<double> polls;
    m_control->ready = [&] {
        polls.push_back(m_clock.now());
        return false;
    };
    const ErrorRecord e = ErrorOf([&] { m_camera->get_CameraID(); });
    EXPECT_EQ(e.number(), 2113);
    EXPECT_EQ(e.source(), "CBase.CameraID(Get)!CBase.ConnectCamera!CBase.WaitForCamera!");
    EXPECT_EQ(e.description(), "Camera did not come ready in the time allotted.");
    // The first wait's last poll is the first one made more than 5 seconds after the rounded
    // start: between 4.5 and 5.5 seconds after the real start. (The disconnect's own wait
    // follows it.)
    const auto last = std::find_if(polls.begin(), polls.end(), [](double t) { return (t - At(10, 0, 0)) * 86400.0 > 5.0; });
    ASSERT_NE(last, polls.end());
    // Worked through: the start 10:00:00.4 is rounded to 10:00:00, the limit is passed just after
    // 10:00:05, so the real wait is about 4.6 seconds. A start just above a half second would
    // round up and wait up to 5.5, which explains the two bounds.
    const double waited = (*last - At(10, 0, 0.4)) * 86400.0;
    EXPECT_GE(waited, 4.5);
    EXPECT_LE(waited, 5.5);
    // Between the connect and the end: polls only, no event loop.
    const auto first = std::find(m_calls.begin(), m_calls.end(), "CameraReady");
    ASSERT_NE(first, m_calls.end());
    const auto disconnect = std::find(first, m_calls.end(), "DisConnect");
    EXPECT_EQ(std::count(first, disconnect, "pump"), 0);
    // More than 200 polls in about 4.6 seconds means less than 23 ms between them on average.
    EXPECT_GT(std::count(first, disconnect, "CameraReady"), 200);
    EXPECT_EQ(m_camera->get_CameraStatus(), 5);
}

// Fixes the order inside the wait: the poll's answer has to be looked at before the time limit.
// With the limit first, the poll that turns ready just past five seconds would still end in 2113.
// The start is a whole second, so rounding plays no part.
TEST_F(CBaseConnectionTest, AReadyAnswerOnTheLastPollCounts)
{
    Init();
    m_clock.setNow(At(11, 0, 0));
    // Not ready until the first poll made after the five seconds.
    m_control->ready = [&] { return (m_clock.now() - At(11, 0, 0)) * 86400.0 > 5.0; };
    EXPECT_EQ(m_camera->get_CameraID(), "KORVATH-S1");
    EXPECT_EQ(m_camera->get_CameraStatus(), 5);
}

TEST_F(CBaseConnectionTest, WaitsThatCrossMidnightEndAfterTheirTimeNotAtTheNextMidnight)
{
    // Connect: from 23:59:50 to 00:00:20.
    int connects = 0;
    m_control->connect = [&] { return ++connects == 1 ? 0 : 255; };
    // Ten seconds before midnight. The first connect serves the check, the busy ones after it run
    // over the change of day.
    m_clock.setNow(At(23, 59, 50));
    EXPECT_EQ(ErrorOf([&] { m_camera->Init(1, 0); }).number(), 2111);
    // The reference is the start of the first day, so 86400 + 20 is 00:00:20 on the next one. A
    // wait that compared times of day alone would see the clock fall back to zero and go on far
    // too long.
    const double end = (m_clock.now() - At(0, 0, 0)) * 86400.0;  // seconds after the 13th's midnight
    EXPECT_GT(end, 86400.0 + 20.0);
    EXPECT_LT(end, 86400.0 + 20.5);

    // Ready: from 23:59:58 to 00:00:03.
    m_control->connect = [] { return 0; };
    // The connect script was reset just above; without that, this Init would fail as the first one
    // did.
    Init();
    m_clock.setNow(At(23, 59, 58));
    std::vector<double> polls;
    m_control->ready = [&] {
        polls.push_back(m_clock.now());
        return false;
    };
    EXPECT_EQ(ErrorOf([&] { m_camera->get_CameraID(); }).number(), 2113);
    // The first wait ends with the first poll after 00:00:03; the disconnect's wait follows.
    const auto last = std::find_if(polls.begin(), polls.end(), [](double t) { return (t - At(23, 59, 58)) * 86400.0 > 5.0; });
    ASSERT_NE(last, polls.end());
    EXPECT_LT((*last - At(23, 59, 58)) * 86400.0, 5.1);
    // Covers the failed wait and the disconnect's own wait, about five seconds each, so both have
    // to get across midnight for the total to stay under 11.
    const double total = (m_clock.now() - At(23, 59, 58)) * 86400.0;
    EXPECT_LT(total, 11.0);
}

TEST_F(CBaseConnectionTest, EnumerateSelectCheckAndShutdown)
{
    // Works on a camera that was not initialised before: port and speed go out as 0. The result
    // has two dimensions, first the field (0 number, 1 name, 2 id), second the camera, and a
    // serial line gives one camera, hence the bounds 0 to 0.
    const Variant list = m_camera->EnumerateCameras();
    const zel::SafeArray a = list.toArray();
    ASSERT_EQ(a.dims(), 2);
    EXPECT_EQ(a.lbound(1), 0);
    EXPECT_EQ(a.ubound(1), 2);
    EXPECT_EQ(a.lbound(2), 0);
    EXPECT_EQ(a.ubound(2), 0);
    EXPECT_EQ(a.get(0, 0).vt(), zel::VT_I2);
    EXPECT_EQ(a.get(0, 0).toI4(), 0);
    EXPECT_EQ(a.get(1, 0).toString(), "WT2NA");
    EXPECT_EQ(a.get(2, 0).toString(), "KORVATH-S1");
    EXPECT_EQ(m_calls.front(), "PropPort=0");
    EXPECT_EQ(m_calls[1], "PropSpeed=0");

    m_camera->SelectCamera("KORVATH-S1");
    EXPECT_EQ(m_camera->get_CameraStatus(), 5);
    m_calls.clear();
    // Ids are compared with regard to case, so the lower-case form is not found. The message
    // quotes the id as given, the status of the earlier selection stays, and the camera has been
    // disconnected.
    const ErrorRecord e = ErrorOf([&] { m_camera->SelectCamera("korvath-s1"); });
    EXPECT_EQ(e.number(), 2118);
    EXPECT_EQ(e.description(), "Camera 'korvath-s1' was not found.");
    EXPECT_EQ(e.source(), "CBase.FWK_Camera3_SelectCamera!");
    EXPECT_EQ(m_camera->get_CameraStatus(), 5);
    EXPECT_EQ(m_calls.back(), "DisConnect");

    m_calls.clear();
    // The check takes the status from 5 back to 4, so a caller that checks again after Init loses
    // what Init added to the status.
    EXPECT_TRUE(m_camera->CheckForCamera(3, 5));
    EXPECT_EQ(m_calls, (std::vector<std::string>{"PropPort=3", "PropSpeed=5", "Connect 0", "pump", "DisConnect"}));
    EXPECT_EQ(m_camera->get_CameraStatus(), 4);

    m_camera->put_CameraNumber(7);
    m_calls.clear();
    EXPECT_EQ(m_camera->get_CameraNumber(), 7);
    EXPECT_EQ(m_camera->get_CameraName(), "Generic V2.0 SDK Camera");
    EXPECT_EQ(m_camera->get_CameraType(), "Generic V2.0 SDK Camera");
    EXPECT_EQ(m_camera->get_ZoomMin(), 0);
    EXPECT_EQ(m_camera->get_ZoomMax(), 1000);
    m_camera->put_CameraID("Garden");
    EXPECT_EQ(m_camera->get_CameraID(), "Garden");

    m_calls.clear();
    // Shutdown drops the holder and with it the control, sending nothing. Later calls, a second
    // Shutdown included, find no holder and fail with 91 under their own label.
    m_camera->Shutdown();
    EXPECT_TRUE(m_calls.empty());  // no DisConnect
    EXPECT_EQ(m_camera->Holder(), nullptr);
    const ErrorRecord again = ErrorOf([&] { m_camera->Shutdown(); });
    EXPECT_EQ(again.number(), 91);
    EXPECT_EQ(again.source(), "CBase.Shutdown!");
    EXPECT_EQ(ErrorOf([&] { m_camera->get_CameraID(); }).number(), 91);
}

// How each member passes a control error on: its exact source, and whether the error
// object filled the description (and help context) of a module number left blank.
TEST_F(CBaseConnectionTest, EachMemberPassesAControlErrorOnItsOwnWay)
{
    struct Case {
        std::string name;
        std::string failing;  // the control call that raises
        int skipReads;        // PropCameraID reads to let pass first
        std::function<void(CBase&)> call;
        std::string source;
        bool filled;          // description and help context from the module's table
        bool disconnected;    // the camera was disconnected afterwards
    };
    // SelectCamera lets one id read pass because the camera list it makes first reads the id too;
    // the second read is its own. Its error leaves directly, so the blank description stays blank.
    // CheckForCamera fails at the port, before any connect, so it has nothing to disconnect.
    const std::vector<Case> cases = {
        {"Init", "PropExpoBias", 0, [](CBase& c) { c.Init(1, 0); }, "CBase.Init!Tressel", true, true},
        {"CheckForCamera", "PropPort=0", 0, [](CBase& c) { c.CheckForCamera(-1, -1); },
         "CBase.CheckForCamera!Tressel", true, false},
        {"EnumerateCameras", "PropCameraName", 0, [](CBase& c) { c.EnumerateCameras(); },
         "CBase.EnumerateCameras(Set)!Tressel", true, true},
        {"SelectCamera", "PropCameraID", 1, [](CBase& c) { c.SelectCamera("KORVATH-S1"); },
         "CBase.FWK_Camera3_SelectCamera!Tressel", false, true},
        {"CameraID get", "PropCameraID", 0, [](CBase& c) { c.get_CameraID(); }, "CBase.CameraID(Get)!Tressel", true,
         true},
        {"CameraID let", "PropCameraID=x", 0, [](CBase& c) { c.put_CameraID("x"); }, "CBase.CameraID(Set)!Tressel",
         true, true},
        {"ConnectCamera", "CameraReady", 0, [](CBase& c) { c.get_CameraID(); },
         "CBase.CameraID(Get)!CBase.ConnectCamera!CBase.WaitForCamera!Tressel", true, true},
    };
    for (const Case& c : cases) {
        // Runs while no failure script is set, so that every case starts from a camera that has
        // been found, whatever the case before it left behind.
        m_camera->EnumerateCameras();
        int reads = 0;
        const std::string failing = c.failing;
        const int skip = c.skipReads;
        bool armed = true;
        // Holds references to reads and armed, which live for one round of the loop, so the script
        // has to be removed before the round ends; that happens right after the call.
        m_control->fail = [&, failing, skip](const std::string& call) {
            if (!armed || call != failing)
                return;
            // With a skip of 1 the first read compares 0 < 1 and passes, the second 1 < 1 and
            // fails. With 0 the first read fails.
            if (call == "PropCameraID" && reads++ < skip)
                return;
            armed = false;  // once: the disconnect's own calls go through
            // Number 2172 with empty text and help context 0: the cases marked as filled get
            // "Camera not responding." and context 2172 from the module's table.
            throw ErrorRecord(2172, "Tressel", "", "", 0);
        };
        m_calls.clear();
        const ErrorRecord e = ErrorOf([&] { c.call(*m_camera); });
        m_control->fail = nullptr;
        EXPECT_EQ(e.number(), 2172) << c.name;
        EXPECT_EQ(e.source(), c.source) << c.name;
        EXPECT_EQ(e.description(), c.filled ? "Camera not responding." : "") << c.name;
        EXPECT_EQ(e.helpContext(), c.filled ? 2172 : 0) << c.name;
        if (c.disconnected) {
            EXPECT_EQ(m_calls.back(), "DisConnect") << c.name;
            // The status bit with value 2 has to be clear after the disconnect; the usual 5
            // passes, as 5 & 2 is 0.
            EXPECT_EQ(m_camera->get_CameraStatus() & 2, 0) << c.name;
        }
    }
}

TEST_F(CBaseConnectionTest, InitStepsOverFailure15AndGoesOn)
{
    // Failure 15 is passed over step by step: the refused read leaves its cache field at the
    // initial 0, and the reads after it still run. Any rule that stopped at the first 15 would
    // leave metering and focus at 0.
    m_control->fail = [](const std::string& call) {
        if (call == "PropIsoSpeed" || call == "GetExposure")
            throw ErrorRecord(15, "TRESSELLib.Tressel", "DC1 response.");
    };
    EXPECT_EQ(m_camera->Init(1, 0), "");
    EXPECT_EQ(m_camera->get_CameraStatus(), 5);
    const CBase::CachedSettings cached = m_camera->Cached();
    EXPECT_EQ(cached.iso, 0);       // skipped
    EXPECT_EQ(cached.metering, 3);  // the steps after it ran
    EXPECT_EQ(cached.focusMode, 1);
    EXPECT_EQ(m_calls.back(), "DisConnect");

    // Another number stops Init: the camera is disconnected and the error goes on.
    m_control->fail = [](const std::string& call) {
        // Number 16 is not passed over, so the same kind of refusal ends Init and the disconnect
        // comes last.
        if (call == "PropMetering")
            throw ErrorRecord(16, "TRESSELLib.Tressel", "Bad checksum.");
    };
    m_calls.clear();
    const ErrorRecord e = ErrorOf([&] { m_camera->Init(1, 0); });
    EXPECT_EQ(e.number(), 16);
    EXPECT_EQ(e.source(), "CBase.Init!TRESSELLib.Tressel");
    EXPECT_EQ(e.description(), "Bad checksum.");
    EXPECT_EQ(m_calls.back(), "DisConnect");
    EXPECT_EQ(m_camera->get_CameraStatus(), 5);
}

// The call record between connect and disconnect, without the readiness polls and event-loop
// passes.
std::vector<std::string> Traffic(const std::vector<std::string>& calls)
{
    // Readiness polls depend on timing and pumps on the event loop, so both are left out and the
    // rest can be compared as an exact list.
    std::vector<std::string> r;
    for (const auto& c : calls)
        if (c != "CameraReady" && c != "pump")
            r.push_back(c);
    return r;
}

TEST_F(CBaseConnectionTest, CapturePushesTheSettingsCapturesAndReturnsTheNewCount)
{
    Init();
    // The control starts with 3 pictures, so the new count is 4. The argument 5 is the resolution
    // to capture with.
    EXPECT_EQ(m_camera->CapturePic(5), 4);
    // The settings sent are those Init read into the cache, pushed again before each capture in
    // this order. With no burst mode set, flag and count are 0.
    const std::vector<std::string> expected = {
        "Connect 0", "SetCaptureMode 0 0 1", "PropResolution=5", "PropExpoBias=-7", "PropIsoSpeed=2",
        "PropMetering=3", "PropWhiteBalance=4", "SetExposure 2 56 8000", "Capture", "PropPicCount", "DisConnect"};
    EXPECT_EQ(Traffic(m_calls), expected);
    EXPECT_EQ(m_camera->get_CameraStatus(), 5);

    // A setting the camera refuses with failure 15 is passed over.
    m_control->fail = [](const std::string& call) {
        if (call == "PropIsoSpeed=2" || call == "SetCaptureMode 0 0 1")
            throw ErrorRecord(15, "TRESSELLib.Tressel", "DC1 response.");
    };
    m_calls.clear();
    // Both refused settings are skipped and the capture still happens, so the count goes from 4 to
    // 5.
    EXPECT_EQ(m_camera->CapturePic(5), 5);
    EXPECT_EQ(std::count(m_calls.begin(), m_calls.end(), "PropMetering=3"), 1);

    // A refused capture fails the member: no count of an older picture comes back.
    m_control->fail = [](const std::string& call) {
        if (call == "Capture")
            throw ErrorRecord(15, "TRESSELLib.Tressel", "DC1 response.");
    };
    m_calls.clear();
    // The capture step does not share the tolerance for failure 15: going on would return the
    // count of the earlier pictures as if a new one had been taken.
    const ErrorRecord e = ErrorOf([&] { m_camera->CapturePic(5); });
    EXPECT_EQ(e.number(), 15);
    EXPECT_EQ(e.source(), "CBase.CapturePic!TRESSELLib.Tressel");
    EXPECT_EQ(e.description(), "DC1 response.");
    EXPECT_EQ(std::count(m_calls.begin(), m_calls.end(), "PropPicCount"), 0);
    EXPECT_EQ(m_calls.back(), "DisConnect");
    EXPECT_EQ(m_camera->get_CameraStatus(), 5);
}

TEST_F(CBaseConnectionTest, PreviewWithoutAndWithCapture)
{
    Init();
    // Without a capture the resolution argument is not needed; the result is 0 since no picture is
    // stored.
    Variant missing = Variant::missing();
    EXPECT_EQ(m_camera->GetPreviewPic(false, missing), 0);
    EXPECT_EQ(Traffic(m_calls), (std::vector<std::string>{"Connect 0", "Preview", "DisConnect"}));

    // -1 stands for resolution 1; the caller's variable learns what the camera reports, and
    // the camera's resolution is put back.
    Variant r(short{-1});
    m_calls.clear();
    EXPECT_EQ(m_camera->GetPreviewPic(true, r), 4);
    // The first resolution read saves the 2 to restore, the second picks up what the camera made
    // of the request. After the capture the saved 2 is written back and the ISO is sent once more,
    // both before the disconnect.
    const std::vector<std::string> expected = {
        "Connect 0", "PropResolution", "PropResolution=1", "PropResolution", "PropExpoBias=-7", "PropIsoSpeed=2",
        "PropMetering=3", "PropWhiteBalance=4", "Capture", "PropPicCount", "PropResolution=2", "PropIsoSpeed=2",
        "DisConnect"};
    EXPECT_EQ(Traffic(m_calls), expected);
    EXPECT_EQ(r.vt(), zel::VT_I4);
    EXPECT_EQ(r.toI4(), 1);
    EXPECT_EQ(m_control->resolution, 2);

    // By reference, the caller's own variable is written.
    std::int32_t held = 7;
    // The variant points at the caller's integer. The camera accepts 7 and reports 7, so the
    // variable holds 7 after the call while the control is back at 2.
    Variant ref = Variant::byRef(&held);
    EXPECT_EQ(m_camera->GetPreviewPic(true, ref), 5);
    EXPECT_EQ(held, 7);
    EXPECT_EQ(m_control->resolution, 2);

    // A resolution the control refuses fails at the put; the camera is disconnected.
    m_control->fail = [](const std::string& call) {
        if (call == "PropResolution=9")
            throw ErrorRecord(3, "TRESSELLib.Tressel", "Out of range.");
    };
    // The control refuses 9 with number 3, which is not passed over as 15 is, so no capture
    // follows.
    Variant bad(std::int32_t{9});
    m_calls.clear();
    const ErrorRecord e = ErrorOf([&] { m_camera->GetPreviewPic(true, bad); });
    EXPECT_EQ(e.source(), "CBase.GetPreviewPic!TRESSELLib.Tressel");
    EXPECT_EQ(std::count(m_calls.begin(), m_calls.end(), "Capture"), 0);
    EXPECT_EQ(m_calls.back(), "DisConnect");
}

TEST_F(CBaseConnectionTest, DownloadGivesTheCamerasBytesOrEmptyAndRefusesImpossibleSizes)
{
    Init();
    m_control->size = 1000;
    // The size is asked for first and the buffer made to fit, so 1000 bytes give bounds 0 to 999.
    const Variant bytes = m_camera->DownloadPic(3);
    ASSERT_EQ(bytes.vt(), zel::VT_ARRAY | zel::VT_UI1);
    const zel::SafeArray a = bytes.toArray();
    EXPECT_EQ(a.lbound(1), 0);
    EXPECT_EQ(a.ubound(1), 999);
    // Compares with the control's formula for picture 3, cut to a byte in the same way: byte 0 is
    // 3, byte 36 is 255 and byte 37 wraps to 6.
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(a.bytes()[static_cast<std::size_t>(i)], static_cast<std::uint8_t>(i * 7 + 3)) << i;
    EXPECT_EQ(Traffic(m_calls), (std::vector<std::string>{"Connect 0", "PropCurrentPicture=3", "PropPicSize",
                                                          "GetPicture 1000", "DisConnect"}));

    m_control->size = 0;
    m_calls.clear();
    // A picture of size 0 gives an empty variant instead of an array without elements, and
    // GetPicture is not called.
    EXPECT_TRUE(m_camera->DownloadPic(1).isEmpty());
    EXPECT_EQ(std::count(m_calls.begin(), m_calls.end(), "GetPicture 0"), 0);
    EXPECT_EQ(m_calls.back(), "DisConnect");

    struct Bad {
        int size;
        int number;
    };
    // A negative size gives error 6, and 300 MB, which is 314572800 bytes, gives 7. Both are
    // turned down before GetPicture, and the camera is disconnected all the same.
    for (const Bad& b : {Bad{-1, 6}, Bad{300 * 1024 * 1024, 7}}) {
        m_control->size = b.size;
        m_calls.clear();
        const ErrorRecord e = ErrorOf([&] { m_camera->DownloadPic(1); });
        EXPECT_EQ(e.number(), b.number) << b.size;
        // Only the front of the source is fixed here; the text after the member's label is left
        // open.
        EXPECT_EQ(e.source().rfind("CBase.DownloadPic!", 0), 0u) << e.source();
        EXPECT_TRUE(Only("GetPicture").empty());
        EXPECT_EQ(m_calls.back(), "DisConnect");
    }
}

TEST_F(CBaseConnectionTest, PicturePropsDivideTheTagRecordAndKeepTheDivisionError)
{
    Init();
    // Shutter 1 / 250 = 0.004 seconds, aperture 28 / 10 = 2.8.
    m_control->tags[1] = 1;
    m_control->tags[2] = 250;
    m_control->tags[3] = 28;
    m_control->tags[4] = 10;
    std::int32_t mode = 0;
    double aperture = 0, shutter = 0;
    m_camera->GetPicProps(2, mode, aperture, shutter);
    // The mode is not in the tag record; it comes from the GetExposure call, which always answers
    // 2 here.
    EXPECT_EQ(mode, 2);  // the camera's current program
    EXPECT_DOUBLE_EQ(shutter, 0.004);
    EXPECT_DOUBLE_EQ(aperture, 2.8);
    EXPECT_EQ(Traffic(m_calls), (std::vector<std::string>{"Connect 0", "PropCurrentPicture=2", "GetPicTagProp",
                                                          "GetExposure", "DisConnect"}));

    // A zero f-number denominator: 11, with the shutter and mode already written.
    m_control->tags[4] = 0;
    mode = 0;
    shutter = -1;
    aperture = -1;
    // 28 / 0 gives 11. The aperture is the last of the three to be computed, so the caller already
    // has mode and shutter while aperture keeps the -1 set above.
    ErrorRecord e = ErrorOf([&] { m_camera->GetPicProps(2, mode, aperture, shutter); });
    EXPECT_EQ(e.number(), 11);
    EXPECT_EQ(e.source().rfind("CBase.GetPicProps!", 0), 0u) << e.source();
    EXPECT_EQ(e.description(), "Division by zero");
    EXPECT_EQ(mode, 2);
    EXPECT_DOUBLE_EQ(shutter, 0.004);
    EXPECT_EQ(aperture, -1);

    // A tag record refused with failure 15 stays zero: 0 / 0 is the overflow error.
    m_control->fail = [](const std::string& call) {
        if (call == "GetPicTagProp")
            throw ErrorRecord(15, "TRESSELLib.Tressel", "DC1 response.");
    };
    mode = 0;
    shutter = -1;
    m_calls.clear();
    // Here all tags are zero and the shutter division comes first: 0 / 0 gives 6, not 11, and
    // leaves shutter at -1. The mode was written before it.
    e = ErrorOf([&] { m_camera->GetPicProps(2, mode, aperture, shutter); });
    EXPECT_EQ(e.number(), 6);
    EXPECT_EQ(e.source().rfind("CBase.GetPicProps!", 0), 0u) << e.source();
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(shutter, -1);
    EXPECT_EQ(m_camera->get_CameraStatus(), 5);
}

TEST_F(CBaseConnectionTest, CountsNamesStatusAndDeleting)
{
    Init();
    EXPECT_EQ(m_camera->get_NumberOfPics(), 3);
    EXPECT_EQ(Traffic(m_calls), (std::vector<std::string>{"Connect 0", "PropPicCount", "DisConnect"}));
    m_calls.clear();
    // The remaining count and the battery state come from the same control call, each taking its
    // own output, so each member costs one connection.
    EXPECT_EQ(m_camera->get_RemainingPics(), 41);
    EXPECT_EQ(Traffic(m_calls), (std::vector<std::string>{"Connect 0", "GetCameraStatus", "DisConnect"}));
    m_calls.clear();
    EXPECT_EQ(m_camera->get_BatteryStatus(), 2);
    EXPECT_EQ(Traffic(m_calls), (std::vector<std::string>{"Connect 0", "GetCameraStatus", "DisConnect"}));
    m_calls.clear();
    EXPECT_EQ(m_camera->get_FileName(2), "PIC2.JPG");
    EXPECT_EQ(Traffic(m_calls), (std::vector<std::string>{"Connect 0", "PropCurrentPicture=2", "PropFileName",
                                                          "DisConnect"}));
    m_calls.clear();
    // The picture is selected by number before it is erased; without the selection the control
    // would erase its current one.
    m_camera->DeletePic(2);
    EXPECT_EQ(Traffic(m_calls), (std::vector<std::string>{"Connect 0", "PropCurrentPicture=2", "ErasePicture",
                                                          "DisConnect"}));
    EXPECT_EQ(m_control->pictures, 2);

    struct Case {
        std::string failing;
        std::function<void(CBase&)> call;
        std::string source;
    };
    // The labels follow the module's spelling, not the method names: DeletePic reports
    // DeleteCameraPic, and NumberofPics has a small "o".
    const std::vector<Case> cases = {
        {"ErasePicture", [](CBase& c) { c.DeletePic(1); }, "CBase.DeleteCameraPic!Tressel"},
        {"PropFileName", [](CBase& c) { c.get_FileName(1); }, "CBase.FileName(Get)!Tressel"},
        {"PropPicCount", [](CBase& c) { c.get_NumberOfPics(); }, "CBase.NumberofPics(Get)!Tressel"},
        {"GetCameraStatus", [](CBase& c) { c.get_RemainingPics(); }, "CBase.RemainingPics(Get)!Tressel"},
        {"GetCameraStatus", [](CBase& c) { c.get_BatteryStatus(); }, "CBase.BatteryStatus(Get)!Tressel"},
        {"PropPicSize", [](CBase& c) { c.DownloadPic(1); }, "CBase.DownloadPic!Tressel"},
        {"Preview", [](CBase& c) {
             Variant v = Variant::missing();
             c.GetPreviewPic(false, v);
         }, "CBase.GetPreviewPic!Tressel"},
    };
    for (const Case& c : cases) {
        const std::string failing = c.failing;
        // Stays in force for the whole call, which works because none of these names belongs to
        // the disconnect that follows the error.
        m_control->fail = [failing](const std::string& call) {
            if (call == failing)
                throw ErrorRecord(2172, "Tressel", "", "", 0);
        };
        m_calls.clear();
        const ErrorRecord e = ErrorOf([&] { c.call(*m_camera); });
        m_control->fail = nullptr;
        EXPECT_EQ(e.number(), 2172) << failing;
        EXPECT_EQ(e.source(), c.source);
        EXPECT_EQ(e.description(), "Camera not responding.") << failing;
        EXPECT_EQ(m_calls.back(), "DisConnect") << failing;
        EXPECT_EQ(m_camera->get_CameraStatus(), 5) << failing;
    }
}

TEST_F(CBaseConnectionTest, SettingsWrittenAndReadBackAnswerFromTheCache)
{
    Init();
    // 100 + (-7) = 93. The offset is taken off again on the way out: 117 - 100 = 17 is sent, the
    // camera reports 17, and 117 is read from the cache.
    EXPECT_EQ(m_camera->get_Bias(), 93);  // -7 read by Init
    m_camera->put_Bias(117);
    EXPECT_EQ(Traffic(m_calls), (std::vector<std::string>{"Connect 0", "PropExpoBias=17", "PropExpoBias", "DisConnect"}));
    // The wait sits between the put and the read-back.
    const auto put = std::find(m_calls.begin(), m_calls.end(), "PropExpoBias=17");
    ASSERT_NE(put, m_calls.end());
    // The camera has to be ready again before the read-back, or the value just written could not
    // be asked for.
    EXPECT_EQ(*(put + 1), "CameraReady");
    m_calls.clear();
    EXPECT_EQ(m_camera->get_Bias(), 117);
    EXPECT_TRUE(m_calls.empty());

    // The camera's read-back is what is kept, not the value given.
    struct Case {
        std::string name;
        std::function<void(CBase&, int)> let;
        std::function<int(CBase&)> get;
        std::string put;
        std::string back;
    };
    // Five settings follow one pattern: connect, write, read back, disconnect, then answer reads
    // from the cache. The small functions bring their different types to int so that one loop can
    // check them all.
    const std::vector<Case> cases = {
        {"ISO", [](CBase& c, int v) { c.put_ISO(v); }, [](CBase& c) { return c.get_ISO(); }, "PropIsoSpeed=", "PropIsoSpeed"},
        {"Metering", [](CBase& c, int v) { c.put_MeteringMode(v); }, [](CBase& c) { return c.get_MeteringMode(); },
         "PropMetering=", "PropMetering"},
        {"WhiteBalance", [](CBase& c, int v) { c.put_WhiteBalance(v); }, [](CBase& c) { return c.get_WhiteBalance(); },
         "PropWhiteBalance=", "PropWhiteBalance"},
        {"Flash", [](CBase& c, int v) { c.put_FlashMode(v); }, [](CBase& c) { return c.get_FlashMode(); },
         "PropFlash=", "PropFlash"},
        {"Focus", [](CBase& c, int v) { c.put_FocusMode(static_cast<KorV2::FWK_FocusMode3>(v)); },
         [](CBase& c) { return static_cast<int>(c.get_FocusMode()); }, "PropFocusMode=", "PropFocusMode"},
    };
    for (const Case& c : cases) {
        m_calls.clear();
        c.let(*m_camera, 3);
        EXPECT_EQ(Traffic(m_calls), (std::vector<std::string>{"Connect 0", c.put + "3", c.back, "DisConnect"})) << c.name;
        m_calls.clear();
        EXPECT_EQ(c.get(*m_camera), 3) << c.name;
        EXPECT_TRUE(m_calls.empty()) << c.name;
    }

    // A refused value keeps the cache; the camera is disconnected.
    m_control->fail = [](const std::string& call) {
        if (call == "PropIsoSpeed=9")
            throw ErrorRecord(3, "TRESSELLib.Tressel", "Out of range.");
    };
    m_calls.clear();
    const ErrorRecord e = ErrorOf([&] { m_camera->put_ISO(9); });
    EXPECT_EQ(e.source(), "CBase.ISO(Set)!TRESSELLib.Tressel");
    EXPECT_EQ(m_calls.back(), "DisConnect");
    // The loop above left 3 in the cache; the refused 9 has not replaced it.
    EXPECT_EQ(m_camera->get_ISO(), 3);

    // A bias whose tenths do not fit 32 bits: overflow, before any traffic.
    m_control->fail = nullptr;
    m_calls.clear();
    // Taking 100 from the smallest 32-bit number leaves the range. The check comes before the
    // control is used, so the camera sees no bias at all.
    const ErrorRecord low = ErrorOf([&] { m_camera->put_Bias(std::numeric_limits<std::int32_t>::min()); });
    EXPECT_EQ(low.number(), 6);
    EXPECT_EQ(low.source(), "CBase.Bias(Set)!");
    EXPECT_TRUE(Only("PropExpoBias").empty());
}

TEST_F(CBaseConnectionTest, DirectFieldOnlyAndLcdSettings)
{
    Init();
    // The camera's own at every call.
    m_camera->put_CameraTimeout(30);
    m_camera->put_CameraTimeoutHost(40);
    m_camera->put_CameraTimeoutLCD(50);
    // Looked at before the reads below add their own entries, so the list holds the three writes
    // alone.
    EXPECT_EQ(Only("PropPowerSave"), (std::vector<std::string>{"PropPowerSaveCamera=30", "PropPowerSaveHost=40",
                                                               "PropPowerSaveLCD=50"}));
    EXPECT_EQ(m_camera->get_CameraTimeout(), 30);
    EXPECT_EQ(m_camera->get_CameraTimeoutHost(), 40);
    EXPECT_EQ(m_camera->get_CameraTimeoutLCD(), 50);
    // Day 46369.5 is noon of the fixture's date; the half day shows that the time part survives
    // both ways.
    m_camera->put_CameraTime(zel::Date{46369.5});
    EXPECT_EQ(Only("PropCameraTime="), (std::vector<std::string>{"PropCameraTime=date"}));
    EXPECT_EQ(m_camera->get_CameraTime().days, 46369.5);
    // Zoom and focal length take their value by reference and leave the caller's variable.
    std::int32_t zoom = 300, focal = 121;
    // Passed as variables because the member takes a reference; the checks below show that they
    // are not written to.
    m_camera->put_Zoom(zoom);
    m_camera->put_FocalLength(focal);
    EXPECT_EQ(zoom, 300);
    EXPECT_EQ(focal, 121);
    m_calls.clear();
    EXPECT_EQ(m_camera->get_Zoom(), 300);
    EXPECT_EQ(m_camera->get_FocalLength(), 121);
    // Both reads went to the control, so these two settings have no cache that could answer
    // instead.
    EXPECT_EQ(Only("Prop"), (std::vector<std::string>{"PropOpticalZoom", "PropFocusPosition"}));
    // Focal length steps over failure 15.
    m_control->fail = [](const std::string& call) {
        // The prefix match covers the read and the write. The read then gives 0 instead of an
        // error, and the write returns as if done.
        if (call.rfind("PropFocusPosition", 0) == 0)
            throw ErrorRecord(15, "TRESSELLib.Tressel", "DC1 response.");
    };
    EXPECT_EQ(m_camera->get_FocalLength(), 0);
    m_camera->put_FocalLength(focal);
    m_control->fail = nullptr;

    // Field only: no traffic. Buffer mode (1) and unknown values change nothing.
    m_calls.clear();
    // These three settings live in the object. A capture mode other than the offered ones keeps
    // the last valid one, and the external flash mode reads 0 even after 1 was written.
    m_camera->put_BurstMaxPics(6);
    EXPECT_EQ(m_camera->get_BurstMaxPics(), 6);
    EXPECT_EQ(m_camera->get_CaptureMode(), 0);
    m_camera->put_CaptureMode(static_cast<KorV2::FWK_CaptureMode3>(2));
    EXPECT_EQ(m_camera->get_CaptureMode(), 2);
    m_camera->put_CaptureMode(static_cast<KorV2::FWK_CaptureMode3>(1));
    EXPECT_EQ(m_camera->get_CaptureMode(), 2);
    m_camera->put_ExternalFlashMode(1);
    EXPECT_EQ(m_camera->get_ExternalFlashMode(), 0);
    EXPECT_TRUE(m_calls.empty());
    // The burst flag and count reach the camera with the next capture.
    m_camera->CapturePic(1);
    // Capture mode 2 becomes flag 1, and the count is the 6 set through BurstMaxPics. Until this
    // capture the camera knew nothing of either.
    EXPECT_EQ(Only("SetCaptureMode"), (std::vector<std::string>{"SetCaptureMode 1 6 1"}));

    // LCD brightness on an object whose LCD state was never set: no closing mode 0.
    m_calls.clear();
    // Brightness switches the display to mode 1 before it writes the value. Afterwards it would
    // return to the mode of the stored LCD state; here none is stored, so nothing more is sent.
    m_camera->put_LCDBrightness(3);
    EXPECT_EQ(Traffic(m_calls), (std::vector<std::string>{"Connect 0", "SetLcdMode 1", "PropLCDBrightness=3", "DisConnect"}));
    EXPECT_EQ(m_camera->get_LCDBrightness(), 3);
    // An unknown state on such an object connects and sends nothing.
    m_calls.clear();
    m_camera->put_LCDState(static_cast<KorV2::FWK_LCDMode3>(5));
    EXPECT_EQ(Traffic(m_calls), (std::vector<std::string>{"Connect 0", "DisConnect"}));
    EXPECT_EQ(m_camera->get_LCDState(), 0);

    struct Lcd {
        int state;
        std::string sent;
        int after;
    };
    // State 1 is sent as mode 2 and state 0 as mode 1. The rows build on each other: the unknown
    // state 5 in the last one sends the mode of the state before it, 1, and keeps that state. In
    // another order the last row would expect something else.
    for (const Lcd& l : {Lcd{1, "SetLcdMode 2", 1}, Lcd{0, "SetLcdMode 1", 0}, Lcd{1, "SetLcdMode 2", 1},
                         Lcd{5, "SetLcdMode 2", 1}}) {
        m_calls.clear();
        m_camera->put_LCDState(static_cast<KorV2::FWK_LCDMode3>(l.state));
        EXPECT_EQ(Traffic(m_calls), (std::vector<std::string>{"Connect 0", l.sent, "DisConnect"})) << l.state;
        EXPECT_EQ(m_camera->get_LCDState(), l.after) << l.state;
    }
    // Once a state is set, brightness closes with it.
    m_calls.clear();
    // The last stored state is 1, so after the brightness write the display goes from mode 1 back
    // to mode 2.
    m_camera->put_LCDBrightness(4);
    EXPECT_EQ(Only("SetLcdMode"), (std::vector<std::string>{"SetLcdMode 1", "SetLcdMode 2"}));

    // Each direct member passes a control error on with its own source, disconnected.
    struct Case {
        std::string failing;
        std::function<void(CBase&)> call;
        std::string source;
    };
    // A text with an equals sign makes the write fail, one without it the read. The label of the
    // time members is "Camera3_CameraTime", again not the method's name.
    const std::vector<Case> cases = {
        {"PropPowerSaveCamera", [](CBase& c) { c.get_CameraTimeout(); }, "CBase.CameraTimeout(Get)!"},
        {"PropPowerSaveHost=1", [](CBase& c) { c.put_CameraTimeoutHost(1); }, "CBase.CameraTimeoutHost(Set)!"},
        {"PropPowerSaveLCD", [](CBase& c) { c.get_CameraTimeoutLCD(); }, "CBase.CameraTimeoutLCD(Get)!"},
        {"PropCameraTime", [](CBase& c) { c.get_CameraTime(); }, "CBase.Camera3_CameraTime(Get)!"},
        {"PropCameraTime=date", [](CBase& c) { c.put_CameraTime(zel::Date{1}); }, "CBase.Camera3_CameraTime(Set)!"},
        {"PropOpticalZoom", [](CBase& c) { c.get_Zoom(); }, "CBase.Zoom(Get)!"},
        {"PropLCDBrightness=2", [](CBase& c) { c.put_LCDBrightness(2); }, "CBase.LCDBrightness(Set)!"},
        {"SetLcdMode 1", [](CBase& c) { c.put_LCDState(static_cast<KorV2::FWK_LCDMode3>(0)); }, "CBase.LCDState(Set)!"},
        {"PropFlash=2", [](CBase& c) { c.put_FlashMode(2); }, "CBase.FlashMode(Set)!"},
    };
    for (const Case& c : cases) {
        const std::string failing = c.failing;
        m_control->fail = [failing](const std::string& call) {
            if (call == failing)
                throw ErrorRecord(2172, "Tressel", "", "", 0);
        };
        m_calls.clear();
        const ErrorRecord e = ErrorOf([&] { c.call(*m_camera); });
        m_control->fail = nullptr;
        EXPECT_EQ(e.number(), 2172) << failing;
        EXPECT_EQ(e.source(), c.source + "Tressel");
        EXPECT_EQ(e.description(), "Camera not responding.") << failing;
        EXPECT_EQ(m_calls.back(), "DisConnect") << failing;
    }
}

TEST_F(CBaseConnectionTest, ExposureScalesRoundsHalfToEvenAndTranslates)
{
    Init();
    std::int32_t mode = 0;
    double aperture = 0, shutter = 0;
    // Served in the caller's units: 56 tenths become 5.6, and 8000 microseconds 0.008 seconds.
    m_camera->GetExposureProps(mode, aperture, shutter);
    EXPECT_EQ(mode, 2);
    EXPECT_DOUBLE_EQ(aperture, 5.6);
    EXPECT_DOUBLE_EQ(shutter, 0.008);

    struct Case {
        double aperture, shutter;
        std::string sent;
    };
    // Halves go to the even neighbour: 0.25 gives 2.5 and is sent as 2, 0.35 gives 3.5 and is sent
    // as 4; the shutter values 2.5 and 3.5 microseconds do the same. 1/60 second is 16666.67 and
    // goes out as 16667.
    for (const Case& c : {Case{2.8, 1.0 / 60, "SetExposure 1 28 16667"}, Case{0.25, 0.0000025, "SetExposure 1 2 2"},
                          Case{0.35, 0.0000035, "SetExposure 1 4 4"}, Case{11, 2, "SetExposure 1 110 2000000"}}) {
        std::int32_t program = 1;
        double a = c.aperture, t = c.shutter;
        m_calls.clear();
        m_camera->SetExposureProps(program, a, t);
        EXPECT_EQ(Only("SetExposure"), std::vector<std::string>{c.sent});
        EXPECT_EQ(Traffic(m_calls), (std::vector<std::string>{"Connect 0", c.sent, "GetExposure", "DisConnect"}));
        EXPECT_EQ(a, c.aperture);  // the caller's values stay
        EXPECT_EQ(t, c.shutter);
    }
    // The cache holds what the camera reported back.
    m_camera->GetExposureProps(mode, aperture, shutter);
    EXPECT_DOUBLE_EQ(aperture, 5.6);

    // A scaled value beyond 32 bits: overflow before SetExposure.
    std::int32_t program = 1;
    // 1e9 in tenths is 1e10, above the 32-bit limit of 2147483647. Unlike the bias check this one
    // happens on an open connection, so a disconnect has to follow.
    double a = 1e9, t = 1;
    m_calls.clear();
    const ErrorRecord e = ErrorOf([&] { m_camera->SetExposureProps(program, a, t); });
    EXPECT_EQ(e.number(), 6);
    EXPECT_EQ(e.source(), "CBase.SetExposureProps!");
    EXPECT_TRUE(Only("SetExposure").empty());
    EXPECT_EQ(m_calls.back(), "DisConnect");

    std::int32_t d[10] = {};
    double ap = 0, sh = 0, bias = 0;
    // The ten integer results go into d in argument order, with the three doubles between d[0] and
    // d[1]. Entry 4 is the default focal length 121, and bias 100 is no compensation.
    m_camera->GetCameraDefaults(d[0], ap, sh, bias, d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9]);
    EXPECT_EQ(std::vector<int>(d, d + 10), (std::vector<int>{2, 0, 0, 0, 121, 2, 0, 5, 0, 0}));
    EXPECT_EQ(ap, 2.8);
    EXPECT_EQ(sh, 1);
    EXPECT_EQ(bias, 100);

    struct Text {
        int mode;
        double aperture, shutter;
        std::string sMode, sAperture, sShutter;
    };
    // Below or at one second the text is 1 over the rounded reciprocal: 0.004 gives 250, 0.3 gives
    // 3.33 and so 3, and 0.4 gives 2.5, which goes to the even 2. Two seconds are written as 2
    // with the seconds mark, and 0 as "0/0". Mode 7 is unknown and leaves the caller's text "old"
    // in place.
    for (const Text& t : {Text{3, 5.6, 0.004, "AP", "f5.6", "1/250"}, Text{1, 11, 0, "MAN", "f11", "0/0"},
                          Text{2, 2.8, 2, "AUTO", "f2.8", "2\""}, Text{4, 8, 1, "SP", "f8", "1/1"},
                          Text{7, 4, 0.3, "old", "f4", "1/3"}, Text{2, 4, 1.0 / 2.5, "AUTO", "f4", "1/2"}}) {
        std::string sMode = "old", sAperture, sShutter;
        double shutterIn = t.shutter;
        m_camera->TranslateExposureSettings(t.mode, t.aperture, shutterIn, sMode, sAperture, sShutter);
        EXPECT_EQ(sMode, t.sMode);
        EXPECT_EQ(sAperture, t.sAperture);
        EXPECT_EQ(sShutter, t.sShutter) << t.shutter;
    }
}

// A model class over a CBase on the scripted control.
class ModelFamilyTest : public CBaseConnectionTest {
protected:
    // Gives the model the fixture's CBase as its generic camera, so tests see the calls of both
    // layers in one record. The factory holds its own reference, which keeps the base valid even
    // when the test puts a new one into m_camera.
    zel::ComPtr<KorV2::CModel> Model(const KorV2::ModelData& data)
    {
        KorV2::CModel::Construction construction;
        zel::ComPtr<CBase> base = m_camera;
        construction.newBase = [base] { return zel::ComPtr<FWKCam2::FWK_Camera3>(base.get()); };
        return KorV2::CModel::create(data, construction);
    }
};

TEST_F(ModelFamilyTest, MembersReachTheBaseAndErrorsCarryTheClassName)
{
    // Runs the same checks for each entry of the model table, so a new model is covered as soon as
    // it has its line there. The control is shared by all rounds and keeps its state from one to
    // the next.
    for (const KorV2::ModelData* data : KorV2::kModels) {
        const std::string cls(data->className);
        zel::ComPtr<KorV2::CModel> model = Model(*data);
        m_calls.clear();
        EXPECT_EQ(model->Init(1, 0), "") << cls;
        EXPECT_EQ(model->get_CameraStatus(), 5);
        EXPECT_EQ(model->get_CameraName(), data->cameraName);
        EXPECT_EQ(model->get_ZoomMin(), data->zoomMin);

        // Zoom and focal length: the caller's variable keeps its value.
        std::int32_t zoom = 120, focal = 121;
        // Both values pass through two reference parameters, the model's and the base's, and
        // neither may change the caller's variable.
        model->put_Zoom(zoom);
        model->put_FocalLength(focal);
        EXPECT_EQ(zoom, 120);
        EXPECT_EQ(focal, 121);
        EXPECT_EQ(model->get_Zoom(), 120);

        // By-reference results reach the caller.
        std::int32_t d[10] = {};
        double ap = 0, sh = 0, bias = 0;
        model->GetCameraDefaults(d[0], ap, sh, bias, d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9]);
        EXPECT_EQ(d[4], 121);
        EXPECT_EQ(ap, 2.8);
        std::string sMode, sAperture, sShutter;
        double shutter = 0.004;
        model->TranslateExposureSettings(3, 5.6, shutter, sMode, sAperture, sShutter);
        EXPECT_EQ(sShutter, "1/250");
        // The -1 values show that a model without exposure really writes zeros and does not just
        // return.
        std::int32_t mode = -1;
        double aperture = -1, exposure = -1;
        m_calls.clear();
        model->GetExposureProps(mode, aperture, exposure);
        if (data->noExposure) {
            EXPECT_EQ(mode, 0);
            EXPECT_EQ(aperture, 0.0);
            EXPECT_EQ(exposure, 0.0);
            std::int32_t program = 1;
            double a = 2.8, t = 0.5;
            // The call is accepted and has no effect: the arguments stay, and the empty record
            // covers this call and the GetExposureProps before it.
            model->SetExposureProps(program, a, t);
            EXPECT_EQ(program, 1);
            EXPECT_EQ(a, 2.8);
            EXPECT_TRUE(m_calls.empty()) << cls;  // no traffic at all
        } else {
            EXPECT_EQ(mode, 2) << cls;
            EXPECT_DOUBLE_EQ(aperture, 5.6);
            std::int32_t program = 1;
            double a = 2.8, t = 1.0 / 60;
            model->SetExposureProps(program, a, t);
            // The scaling happens in the base, so the text is the same as for a direct call: 2.8
            // gives 28, 1/60 gives 16667.
            EXPECT_EQ(Only("SetExposure"), std::vector<std::string>{"SetExposure 1 28 16667"}) << cls;
        }

        // A capture through the class.
        EXPECT_EQ(model->CapturePic(5), m_control->pictures);

        // Error ways: through the error object, direct, untouched.
        m_control->fail = [](const std::string& call) {
            if (call == "Capture" || call == "PropCameraTime" || call == "PropCameraID")
                throw ErrorRecord(2172, "Tressel", "", "", 0);
        };
        const ErrorRecord capture = ErrorOf([&] { model->CapturePic(5); });
        EXPECT_EQ(capture.number(), 2172);
        EXPECT_EQ(capture.source(), cls + ".CapturePic!CBase.CapturePic!Tressel");
        EXPECT_EQ(capture.description(), "Camera not responding.");
        const ErrorRecord time = ErrorOf([&] { model->get_CameraTime(); });
        // No class label in front: the time members let the base's error through as it is.
        EXPECT_EQ(time.source(), "CBase.Camera3_CameraTime(Get)!Tressel");
        const ErrorRecord select = ErrorOf([&] { model->SelectCamera("x"); });
        // The selection lists the cameras first, and the id read fails there. Three labels
        // therefore stand in front, and the description was filled in by the listing, not by the
        // direct route of the selection.
        EXPECT_EQ(select.source(),
                  cls + ".FWK_Camera3_SelectCamera!CBase.FWK_Camera3_SelectCamera!CBase.EnumerateCameras(Set)!Tressel");
        EXPECT_EQ(select.description(), "Camera not responding.");  // filled in by the base's own way
        m_control->fail = nullptr;

        // After Shutdown the own members answer, delegated ones fail with 91.
        model->Shutdown();
        EXPECT_EQ(model->get_CameraName(), data->cameraName);
        EXPECT_EQ(model->get_ZoomMax(), data->zoomMax);
        const ErrorRecord after = ErrorOf([&] { model->CapturePic(1); });
        EXPECT_EQ(after.number(), 91);
        EXPECT_EQ(after.source().rfind(cls + ".CapturePic!", 0), 0u) << after.source();
        // The next class gets a fresh base.
        m_camera = CBase::create([control = m_control.get()] { return zel::ComPtr<zel::IDispatch>(control); });
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // The pump timer needs a Qt application object for its event loop, so this has to exist before
    // the first test runs and last until all of them have ended.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
