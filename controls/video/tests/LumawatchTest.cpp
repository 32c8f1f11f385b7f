// The video control by its ProgID, as the host's video window uses it: sited in a Qt window,
// called by dispatch id, events through a connection point. The video comes from synthetic
// scenes (ZEL_VIDEO_SLOTS) whose driver appends each call it receives to a log file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "LUMAWATCHLib.h"
#include "BigOutlines.h"
#include "DetectionRegion.h"
#include "LumawatchStoredForm.h"
#include "forms/FormsRuntime.h"
#include "automation/LateBinding.h"
#include "automation/ManualClock.h"
#include "com/ComRuntime.h"
#include "com/TypeLibrary.h"
#include "com/DispatchEventSink.h"
#include "com/IConnectionPoint.h"
#include "com/IConnectionPointContainer.h"
#include "com/IContainedControl.h"
#include "testing/FileFixtures.h"
#include "testing/Skip.h"

using namespace zel;
using namespace LUMAWATCHLib;

namespace {

// The stored form of a new control, byte for byte.
const std::vector<std::uint8_t> kGoldenDefault = [] {
    // The digits are read in pairs, so their count must stay even: the loop looks for the end of
    // the text only at even positions and would step over it after an odd digit. Adjacent literals
    // join into one string.
    const char* hex =
        "0000010013210000ce1800000000000000140000000100000000000000010000003200000000f4010000000000000000"
        "49400f000000000001";
    std::vector<std::uint8_t> b;
    for (std::size_t i = 0; hex[i]; i += 2)
        b.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    return b;
}();

// Returns an empty string for a file that is missing or cannot be opened, because nothing is then
// copied into the stream. Scenes::calls() relies on this when the driver has logged nothing.
std::string readAll(const QString& path)
{
    std::ifstream in(path.toStdString());
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Collects what the command writes to standard output, at most 255 characters at a time. The exit
// status is dropped, and a command that cannot be started gives an empty string, so callers notice
// a missing tool only by the text not matching.
std::string run(const std::string& cmd)
{
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    char buf[256];
    while (p && fgets(buf, sizeof buf, p))
        out += buf;
    if (p)
        pclose(p);
    return out;
}

// A folder with scene files; slots() gives a ZEL_VIDEO_SLOTS value for them.
struct Scenes {
    // Must be declared before `log`, whose initializer builds its path from this folder. The
    // folder and all scene files go when the object is destroyed, so it has to outlive the control
    // that uses them.
    QTemporaryDir dir;
    QString log = dir.filePath("driver.log");

    // Writes one scene and adds the line that points the driver at the shared log. The text must
    // be empty or end in a newline, or the "log" line would run into its last line. A second call
    // with the same name replaces the scene.
    QString scene(const char* name, const std::string& text)
    {
        const QString path = dir.filePath(name);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before its path is handed to a driver.
        std::ofstream(path.toStdString()) << text << "log " << log.toStdString() << "\n";
        return path;
    }
    // Reads the log and then deletes it, so each call returns only what the driver logged since
    // the previous one. An empty result therefore means that no call reached the driver in
    // between.
    std::string calls()
    {
        std::string all = readAll(log);
        QFile::remove(log);
        return all;
    }
};

// Sets the slot table for the life of the object. It has to exist before the control is created,
// since a malformed table already makes creation fail. The end removes the variable instead of
// restoring an earlier value, so two of these must not overlap.
struct ScopedSlots {
    explicit ScopedSlots(const std::string& value) { setenv("ZEL_VIDEO_SLOTS", value.c_str(), 1); }
    ~ScopedSlots() { unsetenv("ZEL_VIDEO_SLOTS"); }
};

// Creates the control as a host would and sites it in a window that is not shown unless the test
// does so. Tests reach the control through call(), get(), let() and failure(), which all end in
// one late-bound invoke.
struct Ctl {
    // Declared first, so it is destroyed last, after both interface references to the control have
    // been released.
    QWidget window;
    ComPtr<IDispatch> obj;
    ComPtr<IContainedControl> control;
    QWidget* widget = nullptr;

    explicit Ctl(QSize size = QSize(400, 300))
    {
        obj = ComRuntime::CreateObjectAs<IDispatch>(kProgId);
        control = obj.as<IContainedControl>();
        // Gives the control its default state before its widget is requested, the order in which a
        // host sites a new control.
        control->InitNew();
        widget = control->ControlWidget(&window);
        widget->setGeometry(QRect(QPoint(0, 0), size));
        window.resize(size);
    }
    // The body runs before the members are destroyed, so the control is let go while the window it
    // is sited in still exists.
    ~Ctl()
    {
        control.reset();
        obj.reset();
    }
    Variant call(DispId id, DispatchKind kind = DispatchKind::Method, std::vector<Variant> args = {})
    {
        // The arguments arrive by value, so a braced list at the call site is enough. Output
        // arguments still work, because Variant::byRef carries the address of the caller's
        // variable.
        return LateBinding::invoke(obj.get(), id, kind, args);
    }
    Variant get(DispId id) { return call(id, DispatchKind::Get); }
    void let(DispId id, Variant v) { call(id, DispatchKind::Let, {std::move(v)}); }
    // The error a call raises (number 0: none).
    ErrorRecord failure(DispId id, DispatchKind kind = DispatchKind::Method, std::vector<Variant> args = {})
    {
        try {
            call(id, kind, std::move(args));
        } catch (const ErrorRecord& e) {
            return e;
        }
        return ErrorRecord(0);
    }
    // Looks the video window up by object name on each call, so the result follows connecting and
    // disconnecting: it is null while there is no such window.
    QWidget* capture() const { return widget->findChild<QWidget*>("LumawatchCaptureWindow"); }
};

// Records the control's events as short strings in the order they fire. Motion events read "AMC
// left 40/9600": a prefix for the event, the region's name, the changed pixels and the pixels of
// the region's mask. Declare it after the Ctl, so that it disconnects before the control is
// released.
struct Events {
    ComPtr<DispatchEventSink> sink = makeObject<DispatchEventSink>(DIID__DLumawatchEvents);
    std::vector<std::string> seen;
    std::uint32_t cookie = 0;
    ComPtr<IConnectionPoint> point;
    // Runs after the event has been recorded, so a handler that throws or lets time pass still
    // leaves its event in `seen`.
    std::function<void(const char*)> onMotion;

    explicit Events(const ComPtr<IDispatch>& obj)
    {
        // The handlers keep a pointer to this object, so it must stay where it was built. They are
        // set before Advise, so no event can arrive without one.
        sink->On(DISPID_SnapshotComplete, [this](std::span<Variant>) { seen.push_back("SnapshotComplete"); });
        sink->On(DISPID_OnKeyPress, [this](std::span<Variant> a) {
            seen.push_back("OnKeyPress " + std::to_string(a[0].toI4()));
        });
        // Builds one handler for both motion events, which have the same arguments. The counts
        // arrive as numbers read as double and are cut to int for the text.
        auto motion = [this](const char* what) {
            return [this, what](std::span<Variant> a) {
                seen.push_back(std::string(what) + " " + a[0].toString() + " " + std::to_string(int(a[1].toDouble())) +
                               "/" + std::to_string(int(a[2].toDouble())));
                if (onMotion)
                    onMotion(what);
            };
        };
        sink->On(DISPID_AfterMotionCheck, motion("AMC"));
        sink->On(DISPID_MotionDetected, motion("MD"));
        sink->On(DISPID_MotionMonitorChanged, [this](std::span<Variant> a) {
            seen.push_back("MotionMonitorChanged " + std::to_string(a[0].toI4()));
        });
        IConnectionPoint* cp = nullptr;
        obj.as<IConnectionPointContainer>()->FindConnectionPoint(DIID__DLumawatchEvents, &cp);
        // FindConnectionPoint hands out a reference that the caller owns. adopt() takes it over
        // without adding another, which would keep the connection point alive for good.
        point = ComPtr<IConnectionPoint>::adopt(cp);
        point->Advise(sink.get(), &cookie);
    }
    // Ends the connection while the sink and its handlers still exist, since the members are
    // destroyed after this body.
    ~Events() { point->Unadvise(cookie); }
};

}  // namespace

// --- stored form -----------------------------------------------------------------------------

TEST(LumawatchStoredForm, NewControlSavesTheGoldenBytesAndLoadsEveryDefault)
{
    Ctl c;
    std::vector<std::uint8_t> bytes;
    ASSERT_EQ(c.control->SaveToStream(bytes, true), S_OK);
    EXPECT_EQ(bytes, kGoldenDefault);
    EXPECT_EQ(bytes.size(), 57u);

    // The second control is changed first, so that the checks below show the load putting the
    // defaults back and not merely a control that was never touched. The load also clears the
    // dirty state.
    Ctl d;
    d.let(DISPID_ColorThreshold, Variant(7));
    d.let(DISPID_SnapshotFilePath, Variant("x.bmp"));
    EXPECT_TRUE(d.control->IsDirty());
    ASSERT_EQ(d.control->LoadFromStream(bytes), S_OK);
    EXPECT_FALSE(d.control->IsDirty());
    EXPECT_EQ(d.get(DISPID_CaptureFilePath).toString(), "");
    EXPECT_EQ(d.get(DISPID_ColorThreshold).toI4(), 20);
    EXPECT_EQ(d.get(DISPID_DetectionAlgorythm).toI4(), daColorPart);
    EXPECT_EQ(d.get(DISPID_DeviceIndex).toI4(), 0);
    EXPECT_EQ(d.get(DISPID_DrawMode).toI4(), dmOverlay);
    EXPECT_EQ(d.get(DISPID_SpriteEdgeTolerance).toI4(), 50);
    EXPECT_FALSE(d.get(DISPID_MotionEnabled).toBool());
    EXPECT_EQ(d.get(DISPID_MotionFPS).toI4(), 2);
    EXPECT_EQ(d.get(DISPID_MotionThreshold).toDouble(), 50.0);
    EXPECT_EQ(d.get(DISPID_PreviewFrameRate).toI4(), 15);
    EXPECT_EQ(d.get(DISPID_RegionFilePath).toString(), "");
    EXPECT_EQ(d.get(DISPID_SnapshotFilePath).toString(), "");
    EXPECT_TRUE(d.get(DISPID_TrackRegionStats).toBool());
}

// The rate goes in as checks per second and is kept as milliseconds between checks: 4 is stored as
// 1000 / 4 = 250, both in the property bag and in the stream, and reads back as 1000 / 250 = 4.
TEST(LumawatchStoredForm, MotionRateIsStoredAsItsInterval)
{
    Ctl c;
    c.let(DISPID_MotionFPS, Variant(4));
    EXPECT_EQ(c.get(DISPID_MotionFPS).toI4(), 4);
    PropertyBag bag;
    c.control->SaveToPropertyBag(bag, true);
    EXPECT_EQ(bag.Read("MotionFPS")->toI4(), 250);
    std::vector<std::uint8_t> bytes;
    c.control->SaveToStream(bytes, true);
    EXPECT_EQ(lumawatch::decode(bytes)->motionInterval, 250);
    // The valid range is 1 to 1000. Zero cannot be divided by, and 1001 would give an interval of
    // 1000 / 1001 = 0 in whole milliseconds. A refused value leaves the old rate in place.
    for (int bad : {0, -1, 1001})
        EXPECT_EQ(c.failure(DISPID_MotionFPS, DispatchKind::Let, {Variant(bad)}).number(), 7102) << bad;
    EXPECT_EQ(c.get(DISPID_MotionFPS).toI4(), 4);

    // A stored interval of 0 or below loads as 500 (2 checks a second).
    auto p = lumawatch::decode(kGoldenDefault);
    p->motionInterval = 0;
    ASSERT_EQ(c.control->LoadFromStream(lumawatch::encode(*p)), S_OK);
    EXPECT_EQ(c.get(DISPID_MotionFPS).toI4(), 2);
}

TEST(LumawatchStoredForm, PropertyBagAndLongStringsRoundTripUnchecked)
{
    Ctl c;
    // 5 + 300 + 4 = 309 characters, more than a one-byte length can tell, so this path takes the
    // long form of a stored string.
    const std::string longPath = "/tmp/" + std::string(300, 'p') + ".bmp";
    c.let(DISPID_SnapshotFilePath, Variant(longPath));
    c.let(DISPID_CaptureFilePath, Variant("cap.avi"));
    c.let(DISPID_MotionThreshold, Variant(12.5));
    c.let(DISPID_TrackRegionStats, Variant(false));
    // A rate below zero is kept and returned as given. What reaches the driver for such a value is
    // checked in CallsReachingTheDriver.
    c.let(DISPID_PreviewFrameRate, Variant(-3));
    PropertyBag bag;
    c.control->SaveToPropertyBag(bag, true);
    EXPECT_EQ(bag.size(), 13u);
    // The lower-case name replaces the saved "DrawMode" entry, so names in the bag match without
    // regard to case. Setting the property to 3 is refused; loading checks no range.
    bag.Write("drawmode", Variant(3));  // out of range: loaded as it stands
    Ctl d;
    ASSERT_EQ(d.control->LoadFromPropertyBag(bag), S_OK);
    EXPECT_EQ(d.get(DISPID_SnapshotFilePath).toString(), longPath);
    EXPECT_EQ(d.get(DISPID_CaptureFilePath).toString(), "cap.avi");
    EXPECT_EQ(d.get(DISPID_MotionThreshold).toDouble(), 12.5);
    EXPECT_FALSE(d.get(DISPID_TrackRegionStats).toBool());
    EXPECT_EQ(d.get(DISPID_PreviewFrameRate).toI4(), -3);
    EXPECT_EQ(d.get(DISPID_DrawMode).toI4(), 3);

    std::vector<std::uint8_t> bytes;
    d.control->SaveToStream(bytes, false);
    // The 57 bytes of a new control already hold a length byte for each empty string. The long
    // path adds its 309 characters and 2 more length bytes, "cap.avi" adds 7: 57 + 2 + 309 + 7 =
    // 375.
    EXPECT_EQ(bytes.size(), 57u + 2 + 300 + 9 + 7);  // 255 and a 16-bit length for the long path
    Ctl e;
    ASSERT_EQ(e.control->LoadFromStream(bytes), S_OK);
    EXPECT_EQ(e.get(DISPID_SnapshotFilePath).toString(), longPath);

    // A value of the wrong type fails the whole load, and the control keeps the properties it had.
    PropertyBag wrong;
    wrong.Write("SnapshotFilePath", Variant(5));
    EXPECT_EQ(e.control->LoadFromPropertyBag(wrong), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(e.get(DISPID_SnapshotFilePath).toString(), longPath);
}

// Each damaged copy has to be refused before a property is assigned. The threshold of 99, which
// differs from the stored 20, shows whether a failed load changed something on its way.
TEST(LumawatchStoredForm, ReaderChecksEveryLength)
{
    Ctl c;
    c.let(DISPID_ColorThreshold, Variant(99));
    std::vector<std::uint8_t> b = kGoldenDefault;
    std::vector<std::vector<std::uint8_t>> bad;
    // The cuts leave nothing, part of the version, everything up to the first string's length byte
    // at offset 16, and all but the last byte.
    for (std::size_t n : {0u, 3u, 16u, 56u})
        bad.emplace_back(b.begin(), b.begin() + n);
    // One byte too many is refused as well, so the reader has to end exactly at the end of the
    // data.
    auto extra = b;
    extra.push_back(0);
    bad.push_back(extra);
    auto claims = b;
    // After the length byte at offset 16 only 57 - 17 = 40 bytes remain, so a length of 200 runs
    // past the end.
    claims[16] = 200;  // a string longer than the bytes
    bad.push_back(claims);
    auto version = b;
    version[2] = 2;
    bad.push_back(version);
    for (const auto& x : bad) {
        EXPECT_EQ(c.control->LoadFromStream(x), E_FAIL) << x.size();
        EXPECT_EQ(c.get(DISPID_ColorThreshold).toI4(), 99);
    }
}

// --- driver slots ----------------------------------------------------------------------------

TEST(LumawatchDevices, SlotsZeroAndTwo)
{
    Scenes s;
    ScopedSlots env("0=synthetic:" + s.scene("a.txt", "").toStdString() + ";2=files:" + s.dir.path().toStdString());
    Ctl c;
    const std::string list = c.get(DISPID_DeviceList).toString();
    // Each name in the list is closed by a bar, so the two filled slots give two bars and the last
    // character is one.
    EXPECT_EQ(std::count(list.begin(), list.end(), '|'), 2);
    EXPECT_EQ(list.back(), '|');
    // The count is the highest slot plus one, not the number of filled slots: slots 0 and 2 give
    // 3. That is why index 1 is accepted here although its slot is empty, while 3 and -1 are
    // refused.
    EXPECT_EQ(c.get(DISPID_NumVideoDevices).toI4(), 3);
    c.let(DISPID_DeviceIndex, Variant(1));
    EXPECT_EQ(c.get(DISPID_DeviceIndex).toI4(), 1);
    for (int bad : {3, -1}) {
        const ErrorRecord e = c.failure(DISPID_DeviceIndex, DispatchKind::Let, {Variant(bad)});
        EXPECT_EQ(e.number(), 7102);
        EXPECT_EQ(e.description(), "Invalid property value.");
        EXPECT_EQ(e.helpContext(), 7102);
    }
    EXPECT_EQ(c.get(DISPID_DeviceIndex).toI4(), 1);
    // Slot 1 is empty: connecting there is the driver's error.
    EXPECT_EQ(c.failure(DISPID_ConnectStream).number(), 7101);
}

TEST(LumawatchDevices, NoSlotAtAll)
{
    // The expected counts hold only where the machine has no video device nodes, so the test is
    // skipped where it finds one.
    if (QDir("/dev").entryList({"video*"}, QDir::System).size() > 0)
        ZEL_SKIP_FOR_HARDWARE(zel::testing::Hardware::NoCaptureDevice) << "/dev/video*";
    unsetenv("ZEL_VIDEO_SLOTS");
    Ctl c;
    EXPECT_EQ(c.get(DISPID_DeviceList).toString(), "");
    EXPECT_EQ(c.get(DISPID_NumVideoDevices).toI4(), 0);
    // With no slots no index is in range, so even 0, the index a new control has, cannot be
    // assigned.
    for (int v : {0, 1, -1})
        EXPECT_EQ(c.failure(DISPID_DeviceIndex, DispatchKind::Let, {Variant(v)}).number(), 7102);
}

// The table is read while the object is being made, so an unknown kind of slot shows up as a
// failed creation and not later at connecting.
TEST(LumawatchDevices, MalformedSlotTableRefusesCreation)
{
    ScopedSlots env("0=camera:/dev/video0");
    EXPECT_THROW(ComRuntime::CreateObjectAs<IDispatch>(kProgId), ErrorRecord);
}

TEST(LumawatchDevices, BadDrawModeAndReadOnlySetsChangeNothing)
{
    Ctl c;
    c.let(DISPID_DrawMode, Variant(2));
    // Valid modes are 1 and 2. The value is set to 2 beforehand because a new control has the
    // other one, so a refused set that fell back to the default would be seen.
    for (int bad : {0, 3})
        EXPECT_EQ(c.failure(DISPID_DrawMode, DispatchKind::Let, {Variant(bad)}).number(), 7102);
    EXPECT_EQ(c.get(DISPID_DrawMode).toI4(), 2);
    // The check accepts an error of any type, since only the refusal matters here, not how late
    // binding reports a set on a property without one.
    for (DispId ro : {DISPID_StreamStarted, DISPID_ImageWidth, DISPID_NumVideoDevices, DISPID_DeviceList,
                      DISPID_HasOverlayMode, DISPID_HWND}) {
        EXPECT_ANY_THROW(c.call(ro, DispatchKind::Let, {Variant(1)})) << ro;
    }
    EXPECT_FALSE(c.get(DISPID_StreamStarted).toBool());
    EXPECT_EQ(c.get(DISPID_ImageWidth).toI4(), 0);
    // With no stream these calls fail with a number of their own each, so a host can tell them
    // apart. The last one checks the upper end of the reference frame range, which is 1 to 20.
    EXPECT_EQ(c.failure(DISPID_TakeCapture).number(), 7104);
    EXPECT_EQ(c.failure(DISPID_ShowVideoFormatDlg).number(), 7103);
    EXPECT_EQ(c.failure(DISPID_AdaptiveReferenceFrames, DispatchKind::Let, {Variant(21)}).number(), 7102);
}

// --- the stream ------------------------------------------------------------------------------

TEST(LumawatchStream, CallsReachingTheDriver)
{
    Scenes s;
    ScopedSlots env("0=synthetic:" + s.scene("plain.txt", "size 320 240\n").toStdString());
    Ctl c;
    EXPECT_EQ(c.call(DISPID_StartStream).toI4(), 1);  // overlay asked, none offered: preview
    EXPECT_EQ(s.calls(), "connect\ncapturefile \"\"\ncaps\nrate 66\npreview 1\n");
    EXPECT_TRUE(c.get(DISPID_StreamConnected).toBool());
    EXPECT_TRUE(c.get(DISPID_StreamStarted).toBool());
    EXPECT_EQ(c.call(DISPID_StartStream).toI4(), 1);  // already running: nothing sent
    EXPECT_EQ(s.calls(), "");
    c.let(DISPID_PreviewFrameRate, Variant(7));
    c.let(DISPID_PreviewFrameRate, Variant(0));
    c.let(DISPID_PreviewFrameRate, Variant(-5));
    // Only the first of the three sets reaches the driver: 7 frames a second are 1000 / 7 = 142
    // ms. For 0 and -5 nothing is sent, so the running preview keeps its rate.
    EXPECT_EQ(s.calls(), "rate 142\n");
    EXPECT_EQ(c.call(DISPID_StopStream).toI4(), 0);
    EXPECT_EQ(s.calls(), "caps\npreview 0\n");
    EXPECT_TRUE(c.get(DISPID_StreamConnected).toBool());
    // The second connect is refused by the control itself: the log stays empty, and the existing
    // connection is still there to be closed below.
    EXPECT_EQ(c.failure(DISPID_ConnectStream).number(), 7101);  // already connected
    EXPECT_EQ(s.calls(), "");
    EXPECT_EQ(c.call(DISPID_DisconnectStream).toI4(), 0);
    EXPECT_EQ(s.calls(), "disconnect\n");
    EXPECT_FALSE(c.get(DISPID_StreamConnected).toBool());
    EXPECT_EQ(c.capture(), nullptr);
}

TEST(LumawatchStream, OverlayAndDrawModeSwitch)
{
    Scenes s;
    ScopedSlots env("0=synthetic:" + s.scene("ov.txt", "caps overlay source\n").toStdString());
    Ctl c;
    c.call(DISPID_ConnectStream);
    EXPECT_TRUE(c.get(DISPID_HasOverlayMode).toBool());
    EXPECT_TRUE(c.get(DISPID_HasVideoSourceDlg).toBool());
    EXPECT_FALSE(c.get(DISPID_HasVideoDisplayDlg).toBool());
    EXPECT_TRUE(c.call(DISPID_ShowVideoSourceDlg).toBool());
    EXPECT_FALSE(c.call(DISPID_ShowVideoDisplayDlg).toBool());
    // Throws away the log of connecting and of the dialog calls, so the next comparison starts at
    // StartStream.
    s.calls();
    c.call(DISPID_StartStream);
    EXPECT_EQ(s.calls(), "caps\noverlay 1\n");
    // The new mode is stored before the stream stops, so the stop switches preview off and
    // the start switches preview on, which ends the overlay.
    c.let(DISPID_DrawMode, Variant(dmPreview));
    EXPECT_EQ(s.calls(), "caps\npreview 0\ncaps\nrate 66\npreview 1\n");
    EXPECT_TRUE(c.get(DISPID_StreamStarted).toBool());
}

// Slot 0 fails at connecting, slot 1 one step later when the capture file name is set, so the
// second case needs the finished connection undone. Each is tried through ConnectStream and
// StartStream, and afterwards nothing may be left connected, started or on screen.
TEST(LumawatchStream, DriverErrorsGiveNumberedErrorsAndNoWindow)
{
    Scenes s;
    ScopedSlots env("0=synthetic:" + s.scene("c.txt", "fail connect\n").toStdString() +
                      ";1=synthetic:" + s.scene("f.txt", "fail capturefile\n").toStdString());
    Ctl c;
    struct Case {
        int index;
        int number;
        const char* text;
    };
    for (Case k : {Case{0, 7101, "The capture device is already in use."},
                   Case{1, 7107, "Error setting capture file name."}}) {
        c.let(DISPID_DeviceIndex, Variant(k.index));
        for (DispId how : {DISPID_ConnectStream, DISPID_StartStream}) {
            const ErrorRecord e = c.failure(how);
            EXPECT_EQ(e.number(), k.number);
            EXPECT_EQ(e.description(), k.text);
            EXPECT_FALSE(c.get(DISPID_StreamConnected).toBool());
            EXPECT_FALSE(c.get(DISPID_StreamStarted).toBool());
            EXPECT_EQ(c.capture(), nullptr);
        }
    }
}

TEST(LumawatchStream, CaptureWindowFittedAndCentred)
{
    Scenes s;
    ScopedSlots env("0=synthetic:" + s.scene("small.txt", "size 320 240\n").toStdString() +
                      ";1=synthetic:" + s.scene("big.txt", "size 640 480\ncaps format\nformat 320 240\n").toStdString());
    Ctl c;
    c.call(DISPID_ConnectStream);
    ASSERT_NE(c.capture(), nullptr);
    EXPECT_EQ(c.capture()->windowTitle(), "LumawatchCtrl Window");
    // The video is centred: (400 - 320) / 2 = 40 and (300 - 240) / 2 = 30.
    EXPECT_EQ(c.capture()->geometry(), QRect(40, 30, 320, 240));
    EXPECT_EQ(c.get(DISPID_ImageWidth).toI4(), 320);
    c.call(DISPID_DisconnectStream);
    c.let(DISPID_DeviceIndex, Variant(1));
    c.call(DISPID_ConnectStream);
    // A picture larger than the control is neither shrunk nor given a negative offset. It keeps
    // its size and starts at the top left corner.
    EXPECT_EQ(c.capture()->geometry(), QRect(0, 0, 640, 480));
    // The synthetic format dialog switches the picture to the size in the scene's "format" line,
    // and the capture window has to follow it at once.
    EXPECT_TRUE(c.call(DISPID_ShowVideoFormatDlg).toBool());
    EXPECT_EQ(c.capture()->geometry(), QRect(40, 30, 320, 240));
    // A running stream stays centred when the host resizes the control.
    c.call(DISPID_StartStream);
    c.widget->resize(500, 300);
    // The window is hidden, so Qt holds the resize back. Rendering the widget delivers it before
    // the position is read. The new offset is (500 - 320) / 2 = 90.
    c.widget->grab();
    EXPECT_EQ(c.capture()->pos(), QPoint(90, 30));
}

// Compares areas and not exact glyphs, so the result doesn't depend on the font: enough dark
// pixels in the middle of the top 30 rows, and none from row 60 down.
TEST(LumawatchStream, DesignModePaintsWhiteWithItsName)
{
    Ctl c;
    c.control->SetAmbientUserMode(false);
    const QImage img = c.widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(img.pixel(5, img.height() - 5), qRgb(255, 255, 255));
    int dark = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 150; x < 250; ++x)
            dark += qGray(img.pixel(x, y)) < 128;
    EXPECT_GT(dark, 20);  // the text at the top, in the middle
    int darkBelow = 0;
    for (int y = 60; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            darkBelow += qGray(img.pixel(x, y)) < 128;
    EXPECT_EQ(darkBelow, 0);
    c.control->SetAmbientUserMode(true);
    // Back in user mode, without a stream, the same control paints black.
    EXPECT_EQ(c.widget->grab().toImage().pixel(5, 5), qRgb(0, 0, 0));
}

// --- snapshots and keys ----------------------------------------------------------------------

TEST(LumawatchSnapshot, WritesTheSceneAsABitmap)
{
    Scenes s;
    ScopedSlots env("0=synthetic:" +
                      s.scene("sn.txt", "size 64 48\nbackground 10 200 30\nrect 0 0 8 8 255 0 0 16 0\n").toStdString());
    // The clock is put in place before the control is made, so the scene's time moves only when
    // the test advances it and the picture can be predicted to the pixel.
    ManualClock clock;
    Clock::Scoped use(clock);
    Ctl c;
    Events ev(c.obj);
    // Two different refusals: 7106 while no stream is running, and 7105 once it runs but has no
    // file to write to. Neither may fire the completion event.
    EXPECT_EQ(c.failure(DISPID_TakeSnapshot).number(), 7106);
    c.call(DISPID_StartStream);
    EXPECT_EQ(c.failure(DISPID_TakeSnapshot).number(), 7105);  // no path
    EXPECT_TRUE(ev.seen.empty());

    // What the capture window shows is the scene at the clock's time.
    clock.advance(1000);
    auto* cap = c.capture();
    const QImage shown = cap->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown.pixel(20, 2), qRgb(255, 0, 0));
    EXPECT_EQ(shown.pixel(2, 2), qRgb(10, 200, 30));
    // The control as its window shows it: black, the 64x48 video centred in 400x300.
    const QImage whole = c.widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(whole.pixel(5, 5), qRgb(0, 0, 0));
    EXPECT_EQ(whole.pixel(168 + 2, 126 + 40), qRgb(10, 200, 30));
    EXPECT_EQ(whole.pixel(168 + 20, 126 + 2), qRgb(255, 0, 0));
    if (const char* shots = std::getenv("ZEL_SHOT_DIR"))  // to look at the sited control
        whole.save(QString(shots) + "/lumawatch.png");

    // A path far beyond 260 characters.
    const QString folder = s.dir.filePath("a folder/" + QString(200, 's') + "/" + QString(200, 't'));
    QDir().mkpath(folder);
    const QString path = folder + "/snap shot.bmp";
    c.let(DISPID_SnapshotFilePath, Variant(path.toStdString()));
    c.call(DISPID_TakeSnapshot);
    EXPECT_EQ(ev.seen, std::vector<std::string>{"SnapshotComplete"});
    // Quoted for the shell because the path contains spaces. The path comes from the test's own
    // folder and holds no single quote.
    const std::string q = "'" + path.toStdString() + "'";
    EXPECT_EQ(run("identify -format '%m %w %h' " + q), "BMP3 64 48");  // a version 3 (40-byte header) bitmap
    // The clock has not moved since the window was grabbed, so the file must hold the square at
    // the same place.
    EXPECT_EQ(run("convert " + q + " -format '%[pixel:p{20,2}]' info:"), "srgb(255,0,0)");
    EXPECT_EQ(run("convert " + q + " -format '%[pixel:p{40,40}]' info:"), "srgb(10,200,30)");

    // An unwritable place: 7105, no event, nothing left behind.
    ev.seen.clear();
    c.let(DISPID_SnapshotFilePath, Variant(s.dir.filePath("missing/x.bmp").toStdString()));
    EXPECT_EQ(c.failure(DISPID_TakeSnapshot).number(), 7105);
    EXPECT_TRUE(ev.seen.empty());
    // The folder itself must not have been created on the way to the failure.
    EXPECT_FALSE(QDir(s.dir.filePath("missing")).exists());
}

// A snapshot the whole-file writer refuses: 7105 with its text and the writer's whole message,
// which names why (a file marked immutable or append-only, in a folder under the build folder;
// a folder at the name), or the system's words where the system refused (a missing folder); no
// event, and what stood at the name is left as it was.
TEST(LumawatchSnapshot, ASnapshotThatCannotBeWrittenSaysWhy)
{
    Scenes s;
    ScopedSlots env("0=synthetic:" + s.scene("why.txt", "size 16 12\nbackground 10 200 30\n").toStdString());
    ManualClock clock;
    Clock::Scoped use(clock);
    Ctl c;
    Events ev(c.obj);
    c.call(DISPID_StartStream);
    // The file flags are not available on every file system. The build folder is used here in
    // place of a temporary one, and rows whose flag can't be set are skipped further down.
    zel::testing::BuildFolder folder("lumawatch-snapshot");
    const std::string snap = folder.at("snap.bmp"), missing = folder.at("missing/snap.bmp");
    const std::string invalid = "The destination file is invalid. ";
    // The control's own text comes first and the writer's message follows after a blank, so the
    // whole description can be compared.
    struct Row {
        const char* what;
        std::string path;
        char flag;  // chattr's flag, or 0
        std::string description;
    };
    const Row rows[] = {
        {"marked immutable", snap, 'i', invalid + "'" + snap + "' cannot be written: it is marked immutable, so it cannot be replaced."},
        {"marked append-only", snap, 'a',
         invalid + "'" + snap + "' cannot be written: it is marked append-only, so it can only be added to, not replaced."},
        {"a folder at the name", folder.at("folder.bmp"), 0,
         invalid + "'" + folder.at("folder.bmp") + "' cannot be written: it is a folder, not a file."},
        {"a missing folder", missing, 0, invalid + "'" + missing + "' cannot be written: " + std::strerror(ENOENT) + "."},
    };
    ::mkdir(folder.at("folder.bmp").c_str(), 0700);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::unique_ptr<zel::testing::MarkedFile> marked;
        // Lives for one round only, so a mark doesn't outlast its row. That matters because the
        // first two rows use the same path, and the second has to write its older file there
        // again.
        if (row.flag) {
            zel::testing::putFile(row.path, "an older snapshot");
            marked = std::make_unique<zel::testing::MarkedFile>(row.what, row.path, row.flag);
            if (!marked->marked())
                continue;
        }
        ev.seen.clear();
        c.let(DISPID_SnapshotFilePath, Variant(row.path));
        const ErrorRecord e = c.failure(DISPID_TakeSnapshot);
        // The mark comes off before the results are compared. The error has been captured by then,
        // and a file still marked could be neither rewritten by the next row nor deleted with the
        // folder.
        if (marked)
            EXPECT_EQ(marked->unmark(), "");
        EXPECT_EQ(e.number(), 7105);
        EXPECT_EQ(e.description(), row.description);
        EXPECT_TRUE(ev.seen.empty()) << "no SnapshotComplete";
        // For the marked rows the older content must be unchanged: a writer that emptied the file
        // before noticing the refusal would fail here.
        if (row.flag)
            EXPECT_EQ(zel::testing::fileBytes(row.path), "an older snapshot");
    }
    EXPECT_TRUE(QFileInfo(QString::fromStdString(folder.at("folder.bmp"))).isDir());
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folder.at("missing"))));
}

TEST(LumawatchKeys, TypedCharacterFiresOnKeyPress)
{
    Ctl c;
    Events ev(c.obj);
    // The window has to be shown here, because the test sends keys to the control's widget as a
    // user would.
    c.window.show();
    QTest::keyClicks(c.widget, "a");
    QTest::keyClick(c.widget, Qt::Key_Return);
    // The event carries the character code: 97 for "a" and 13 for Return, which counts as a typed
    // character too.
    EXPECT_EQ(ev.seen, (std::vector<std::string>{"OnKeyPress 97", "OnKeyPress 13"}));
    c.control->SetAmbientUserMode(false);  // designing: no events
    QTest::keyClicks(c.widget, "b");
    EXPECT_EQ(ev.seen.size(), 2u);
}

TEST(LumawatchKeys, OnKeyPressFiresBeforeTheWindowHandlesTheKey)
{
    Ctl c;
    Events ev(c.obj);
    // The container sees a key the control leaves unhandled only after the event.
    struct Filter : QObject {
        std::vector<std::string>* seen;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::KeyPress)
                seen->push_back("container " + std::to_string(static_cast<QKeyEvent*>(e)->text().at(0).unicode()));
            // False lets the event go on, so the filter observes the order without changing it.
            return false;
        }
    } filter;
    filter.seen = &ev.seen;
    c.window.installEventFilter(&filter);
    c.window.show();
    QTest::keyClicks(c.widget, "q");
    EXPECT_EQ(ev.seen, (std::vector<std::string>{"OnKeyPress 113", "container 113"}));
}

// --- the guard and the registration ----------------------------------------------------------

TEST(LumawatchGuard, UnexpectedFailureComesOutAs65535WithItsText)
{
    Scenes s;
    ScopedSlots env("0=synthetic:" + s.scene("t.txt", "fail throw\n").toStdString());
    Ctl c;
    for (DispId how : {DISPID_ConnectStream, DISPID_StartStream}) {
        const ErrorRecord e = c.failure(how);
        EXPECT_EQ(e.number(), 65535);
        EXPECT_EQ(e.description(), "the scene's driver failed unexpectedly");
        EXPECT_FALSE(c.get(DISPID_StreamConnected).toBool());
        EXPECT_EQ(c.capture(), nullptr);
    }
}

TEST(LumawatchRegistration, PropertyPageClassIsRegistered)
{
    Guid clsid;
    ASSERT_EQ(ComRuntime::CLSIDFromProgID(kPropPageProgId, clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_LumawatchPropPage);
    EXPECT_TRUE(ComRuntime::CreateObject(kPropPageProgId));
    std::string progId;
    ASSERT_EQ(ComRuntime::ProgIDFromCLSID(CLSID_LumawatchPropPage, progId), S_OK);
    EXPECT_EQ(progId, kPropPageProgId);
    // The region document's class is declared in the library but has no factory.
    const TypeLibrary* lib = nullptr;
    ASSERT_EQ(ComRuntime::LoadRegTypeLib(LIBID_LUMAWATCHLib, 1, 0, lib), S_OK);
    std::vector<std::string> names;
    for (const auto& t : lib->types)
        names.push_back(t.name);
    EXPECT_EQ(names, (std::vector<std::string>{"_DLumawatch", "_DLumawatchEvents", "DrawModeConstants",
                                               "DetectionAlgorythmConstants", "IDetectionRegionDoc",
                                               "DetectionRegionDoc", "Lumawatch"}));
    EXPECT_NE(ComRuntime::CLSIDFromProgID("LUMAWATCH.DetectionRegionDoc", clsid), S_OK);
}

// --- regions -----------------------------------------------------------------------------------

namespace {

// Takes the place of real message boxes and keeps their texts, so a failure under test does not
// wait for a click. The hook is one setting for the whole program and is cleared at the end, so
// only one of these should exist at a time.
struct MessageBoxes {
    std::vector<std::string> texts;
    MessageBoxes()
    {
        forms::setMessageBoxHook([this](const QString& text, const QString&, int) {
            texts.push_back(text.toStdString());
            // The answer the caller gets, as if a button had been pressed.
            return 1;
        });
    }
    ~MessageBoxes() { forms::setMessageBoxHook({}); }
};

// Replaces the file's content. An empty vector leaves a file of length zero, which LoadRegions
// accepts as "no regions".
void writeBytes(const QString& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(path.toStdString(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> readBytes(const QString& path)
{
    const std::string s = readAll(path);
    return {s.begin(), s.end()};
}

// Builds the bytes of a region file from plain values with the library's own encoder, so tests can
// choose a geometry that differs from the frame. Each entry holds the name, the colour threshold,
// the motion threshold in percent and the outline.
std::vector<std::uint8_t> regionFile(lumawatch::FrameGeometry g,
                                     std::vector<std::tuple<std::string, int, double, std::vector<lumawatch::Point>>> list)
{
    std::vector<std::unique_ptr<lumawatch::CDetectionRegion>> regions;
    for (auto& [name, colour, motion, points] : list) {
        auto r = std::make_unique<lumawatch::CDetectionRegion>();
        r->m_strName = name;
        r->m_nRegionColorThreshold = colour;
        r->m_dRegionMotionThreshold = motion;
        r->m_arrPoints = points;
        regions.push_back(std::move(r));
    }
    return lumawatch::encodeRegionFile(g, 1, regions);
}

// The thresholds GetRegionInfo gives for a name, starting from (-1, -1).
std::pair<int, double> info(Ctl& c, const std::string& name)
{
    // The starting values lie outside what the tests store, so a pair of (-1, -1) afterwards means
    // that the name was not found.
    int colour = -1;
    double motion = -1;
    c.call(DISPID_GetRegionInfo, DispatchKind::Method, {Variant(name), Variant::byRef(&colour), Variant::byRef(&motion)});
    return {colour, motion};
}

// Two halves of a 160x120 picture: columns 0-79 and 80-159, every row.
const std::vector<lumawatch::Point> kLeft = {{0, 0}, {81, 0}, {81, 121}, {0, 121}};
const std::vector<lumawatch::Point> kRight = {{80, 0}, {161, 0}, {161, 121}, {80, 121}};

}  // namespace

TEST(LumawatchRegions, AddFindClear)
{
    Ctl c;
    c.call(DISPID_AddRegion, DispatchKind::Method, {Variant("door"), Variant(30), Variant(12.5)});
    c.call(DISPID_AddRegion, DispatchKind::Method, {Variant("door"), Variant(99), Variant(1.0)});
    EXPECT_EQ(info(c, "door"), std::make_pair(30, 12.5));  // the first of the name
    EXPECT_EQ(info(c, "Door"), std::make_pair(-1, -1.0));  // unknown: unchanged, no error
    c.call(DISPID_ClearRegions);
    EXPECT_EQ(info(c, "door"), std::make_pair(-1, -1.0));
}

TEST(LumawatchRegions, LoadAndSaveTheRegionFile)
{
    QTemporaryDir dir;
    MessageBoxes boxes;
    Ctl c;
    const QString path = dir.filePath("motion.rgn");
    c.let(DISPID_RegionFilePath, Variant(path.toStdString()));
    EXPECT_TRUE(c.control->IsDirty());
    c.call(DISPID_AddRegion, DispatchKind::Method, {Variant("gate"), Variant(5), Variant(2.5)});

    // Missing: False, a message, the regions kept.
    EXPECT_FALSE(c.call(DISPID_LoadRegions).toBool());
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(boxes.texts[0].find("motion.rgn"), std::string::npos);
    EXPECT_EQ(info(c, "gate"), std::make_pair(5, 2.5));

    // A round trip through the file.
    EXPECT_TRUE(c.call(DISPID_SaveRegions).toBool());
    // Cleared first, so that the region found after the load can only have come from the file.
    c.call(DISPID_ClearRegions);
    EXPECT_TRUE(c.call(DISPID_LoadRegions).toBool());
    EXPECT_EQ(info(c, "gate"), std::make_pair(5, 2.5));
    EXPECT_EQ(boxes.texts.size(), 1u);

    // An empty file: no regions, True; saved again it is the header of a control that never
    // grabbed a picture, and loads again.
    writeBytes(path, {});
    EXPECT_TRUE(c.call(DISPID_LoadRegions).toBool());
    EXPECT_EQ(info(c, "gate"), std::make_pair(-1, -1.0));
    EXPECT_TRUE(c.call(DISPID_SaveRegions).toBool());
    EXPECT_EQ(readBytes(path), (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(c.call(DISPID_LoadRegions).toBool());

    // Bad files: False, a message, no regions left, no fault.
    const auto good = regionFile({320, 240, 1280, 32}, {{"a", 20, 1.0, kLeft}, {"b", 20, 1.0, kRight}});
    // Returns a copy of the good file with some bytes overwritten from `at` on. The bytes must fit
    // inside the file, as copying does not make it longer.
    auto with = [&](std::size_t at, std::vector<std::uint8_t> b) {
        auto x = good;
        std::copy(b.begin(), b.end(), x.begin() + static_cast<long>(at));
        return x;
    };
    const std::vector<std::vector<std::uint8_t>> bad = {
        std::vector<std::uint8_t>(good.begin(), good.end() - 3),  // truncated
        with(18, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),           // huge count
        with(20, {0x01, 0x80}),                                   // bad tag
        with(0, {12, 0}),                                         // 12 bits per pixel
        with(2, {0x28, 0x23, 0, 0}),                              // width 9000
    };
    for (const auto& b : bad) {
        // Added anew in each round, because the failed load removes it. A file that opens but
        // can't be understood clears the list, unlike a missing file, which leaves the regions
        // alone.
        c.call(DISPID_AddRegion, DispatchKind::Method, {Variant("a"), Variant(1), Variant(1.0)});
        writeBytes(path, b);
        boxes.texts.clear();
        EXPECT_FALSE(c.call(DISPID_LoadRegions).toBool());
        EXPECT_EQ(boxes.texts.size(), 1u);
        EXPECT_EQ(info(c, "a"), std::make_pair(-1, -1.0));
    }

    // A save that cannot be written: False, a message, nothing left behind.
    c.let(DISPID_RegionFilePath, Variant(dir.filePath("missing/x.rgn").toStdString()));
    boxes.texts.clear();
    EXPECT_FALSE(c.call(DISPID_SaveRegions).toBool());
    EXPECT_EQ(boxes.texts.size(), 1u);
    EXPECT_FALSE(QDir(dir.filePath("missing")).exists());
}

// A region file marked immutable or append-only (in a folder under the build folder): the save
// answers False with the writer's reason in its message, and the file is left as it was.
TEST(LumawatchRegions, ASaveOverAMarkedFileSaysWhy)
{
    zel::testing::BuildFolder folder("lumawatch-regions");
    const std::string path = folder.at("motion.rgn");
    MessageBoxes boxes;
    Ctl c;
    c.let(DISPID_RegionFilePath, Variant(path));
    c.call(DISPID_AddRegion, DispatchKind::Method, {Variant("gate"), Variant(5), Variant(2.5)});
    // Goes through the kinds of mark the fixture offers. The reason expected in the message comes
    // from the same row, so the text and the mark can't drift apart.
    for (const zel::testing::MarkedRow& row : zel::testing::markedFileRows()) {
        SCOPED_TRACE(row.what);
        zel::testing::putFile(path, "older regions");
        zel::testing::MarkedFile marked(row.what, path, row.flag);
        // Where the mark can't be set the save would succeed, so the row proves nothing and is
        // passed over.
        if (!marked.marked())
            continue;
        boxes.texts.clear();
        const bool saved = c.call(DISPID_SaveRegions).toBool();
        // Taken off before the checks, so the next round can write the file again and the folder
        // can be removed.
        EXPECT_EQ(marked.unmark(), "");
        EXPECT_FALSE(saved);
        EXPECT_EQ(boxes.texts, std::vector<std::string>{"Failed to save the detection region file \"" + path + "\": " +
                                                        row.reason + "."});
        EXPECT_EQ(zel::testing::fileBytes(path), "older regions");
    }
}

// Each path can be named but is no ordinary region file: a folder, a device that yields bytes
// without end, a pipe and a file of 1 GB. LoadRegions has to refuse them without hanging or
// filling the memory.
TEST(LumawatchRegions, WhatIsNoRegionFileGetsTheMessageAndFalse)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("pipe.rgn"), sparse = dir.filePath("huge.rgn");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);  // nobody writes: a plain read waits for ever
    {
        QFile f(sparse);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(qint64(1) << 30));  // 1 GB, sparse
    }
    struct Case {
        QString path;
        const char* message;
    };
    const Case cases[] = {
        {dir.path(), "Failed to open the detection region file"},
        {"/dev/zero", "Failed to open the detection region file"},
        {fifo, "Failed to open the detection region file"},
        {sparse, "cannot be read: it is larger than 64 MB."},
    };
    MessageBoxes boxes;
    Ctl c;
    c.call(DISPID_AddRegion, DispatchKind::Method, {Variant("gate"), Variant(5), Variant(2.5)});
    for (const Case& k : cases) {
        boxes.texts.clear();
        c.let(DISPID_RegionFilePath, Variant(k.path.toStdString()));
        // Loads once to show that no error is raised, then once more for the return value. That is
        // why two messages are expected for each path.
        const ErrorRecord e = c.failure(DISPID_LoadRegions);
        EXPECT_EQ(e.number(), 0) << k.path.toStdString() << ": " << e.description();
        EXPECT_FALSE(c.call(DISPID_LoadRegions).toBool());
        ASSERT_EQ(boxes.texts.size(), 2u) << k.path.toStdString();
        EXPECT_NE(boxes.texts[0].find(k.message), std::string::npos) << boxes.texts[0];
        EXPECT_NE(boxes.texts[0].find(k.path.toStdString()), std::string::npos) << boxes.texts[0];
        EXPECT_EQ(info(c, "gate"), std::make_pair(5, 2.5)) << "the regions stay as they were";
    }
}

// --- the motion monitor --------------------------------------------------------------------------

namespace {

// A control of 400x300 showing a synthetic 160x120 scene, its regions from a file of
// another geometry, and a clock moved by hand.
struct Monitor {
    Scenes s;
    ScopedSlots env;
    ManualClock clock;
    Clock::Scoped use{clock};
    Ctl c;
    Events ev{c.obj};

    Monitor(const std::string& scene, const std::vector<std::uint8_t>& regions)
        : env("0=synthetic:" + s.scene("m.txt", scene).toStdString())
    {
        const QString path = s.dir.filePath("m.rgn");
        writeBytes(path, regions);
        c.let(DISPID_RegionFilePath, Variant(path.toStdString()));
        // An empty byte list is allowed and loads as no regions, in which case the monitor checks
        // the whole frame under the name "All".
        EXPECT_TRUE(c.call(DISPID_LoadRegions).toBool());
        c.let(DISPID_DrawMode, Variant(dmPreview));
    }
    // Half a second is the check interval of a new control (2 a second), so each step lets at most
    // one check fall due. One large jump would not show the same sequence.
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            clock.advance(500);
    }
};

}  // namespace

TEST(LumawatchMotion, WarmUpThenOneDetectionPerTick)
{
    // Noise changes nearly every pixel from one tick to the next.
    Monitor m("size 160 120\nbackground 100 100 100\nnoise 80\n",
              regionFile({320, 240, 640, 16}, {{"left", 20, 50.0, kLeft}, {"right", 20, 50.0, kRight}}));
    m.c.let(DISPID_MotionEnabled, Variant(true));
    EXPECT_TRUE(m.c.get(DISPID_MotionEnabled).toBool());
    EXPECT_TRUE(m.c.get(DISPID_StreamStarted).toBool());
    m.ticks(5);
    EXPECT_TRUE(m.ev.seen.empty());  // warm-up
    m.ticks(1);
    // Both regions pass their 50 percent, but only the first gives a detection: "left" fires
    // MotionDetected and then AfterMotionCheck, while "right" gets only its AfterMotionCheck.
    ASSERT_EQ(m.ev.seen.size(), 3u);
    EXPECT_EQ(m.ev.seen[0].substr(0, 8), "MD left ");
    EXPECT_EQ(m.ev.seen[1].substr(0, 9), "AMC left ");
    EXPECT_EQ(m.ev.seen[2].substr(0, 10), "AMC right ");
    // The masks of the 16-bit 320x240 file were rebuilt for the 160x120 frame.
    EXPECT_EQ(m.ev.seen[1].substr(m.ev.seen[1].find('/')), "/9600");
    m.ev.seen.clear();
    m.ticks(5);
    EXPECT_TRUE(m.ev.seen.empty());  // a new warm-up after the detection
    m.ticks(1);
    EXPECT_EQ(m.ev.seen.size(), 3u);
    m.c.let(DISPID_MotionEnabled, Variant(false));
    m.ev.seen.clear();
    // Eight steps are more than the five of a warm-up plus the check after it, so a monitor still
    // running would have fired.
    m.ticks(8);
    EXPECT_TRUE(m.ev.seen.empty());
    EXPECT_TRUE(m.c.get(DISPID_StreamStarted).toBool());  // the video keeps running
}

TEST(LumawatchMotion, BoxMovingInOneRegionOfALargerControl)
{
    // A white 10x10 box moving 4 pixels a second inside the left half; the picture is centred
    // at (120, 90) in the 400x300 control. Between ticks (500 ms) it moves 2 columns: 2
    // columns of 10 rows turn black behind it and 2 turn white ahead of it.
    Monitor m("size 160 120\nrect 20 30 10 10 255 255 255 4 0\n",
              regionFile({160, 120, 640, 32}, {{"left", 20, 0.1, kLeft}, {"right", 20, 0.1, kRight}}));
    m.c.let(DISPID_MotionEnabled, Variant(true));
    ASSERT_EQ(m.c.capture()->pos(), QPoint(120, 90));
    m.ticks(6);
    // 2 x 10 pixels behind the box and 2 x 10 ahead of it make 40. That is about 0.42 percent of
    // 9600, above the threshold of 0.1, so "left" is detected. The box covers columns 32 to 41
    // after 3 seconds, so "right" sees no change at all.
    EXPECT_EQ(m.ev.seen, (std::vector<std::string>{"MD left 40/9600", "AMC left 40/9600", "AMC right 0/9600"}));
}

// A region file that froze the control for minutes: a million-point zigzag (every edge over
// every row) on an 8192x8192 header, beside a whole-frame region. LoadRegions returns within
// moments of processor time (a machine busy with other work stretches the time on the clock
// far more than this; the load takes under half a second of it) with masks built for the header, and the first check rebuilds them for the frame.
TEST(LumawatchMotion, AMillionPointOutlineLoadsWithinMomentsAndFollowsTheFrame)
{
    const std::vector<lumawatch::Point> zigzag = lumawatch::big::zigzag(1'000'000, 8192, 8192);
    // A motion threshold of 101 percent cannot be reached, so both regions report their check but
    // no detection, and the events are exactly two.
    const auto regions = regionFile(lumawatch::FrameGeometry::bgrx(8192, 8192),
                                    {{"comb", 20, 101.0, zigzag}, {"all", 20, 101.0, lumawatch::big::wholeFrame(160, 120)}});
    const auto processorSeconds = [] {
        timespec t{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    };
    // Taken before the monitor is built, since its constructor loads the file. The figure
    // therefore also covers creating the control.
    const double start = processorSeconds();
    Monitor m("size 160 120\nbackground 100 100 100\nnoise 80\n", regions);  // loads the file
    EXPECT_LT(processorSeconds() - start, 7.0) << "seconds of processor time to load the file";
    m.c.let(DISPID_MotionEnabled, Variant(true));
    m.ticks(6);
    ASSERT_EQ(m.ev.seen.size(), 2u);
    // Builds the same outline's mask directly for the frame and compares the pixel counts. The
    // control's count can match only if its mask was rebuilt for 160x120 and no longer follows the
    // 8192x8192 header.
    lumawatch::CDetectionRegion comb;
    comb.m_arrPoints = zigzag;
    comb.BuildMask(lumawatch::FrameGeometry::bgrx(160, 120));
    // Guards the comparison below: two empty masks would agree and prove nothing.
    ASSERT_GT(comb.m_mask.pixels(), 0u);
    EXPECT_EQ(m.ev.seen[0].substr(0, 9), "AMC comb ");
    EXPECT_EQ(m.ev.seen[0].substr(m.ev.seen[0].find('/')), "/" + std::to_string(comb.m_mask.pixels()));
    // The whole frame: 160 x 120 = 19200.
    EXPECT_EQ(m.ev.seen[1].substr(m.ev.seen[1].find('/')), "/19200");
}

TEST(LumawatchMotion, ColourThresholdsOnTheScene)
{
    struct Case {
        const char* scene;
        int algorithm;
        int changed;
    };
    // A 10x10 box appears over the whole frame check by moving 20 pixels a second: 10 columns
    // of 10 rows change between ticks where it leaves and 10 where it arrives.
    const Case cases[] = {
        {"background 0 0 0\nrect 0 0 10 10 21 0 0 20 0\n", daColorPart, 200},
        {"background 0 0 0\nrect 0 0 10 10 20 0 0 20 0\n", daColorPart, 0},
        {"background 0 0 30\nrect 0 0 10 10 30 0 0 20 0\n", daOverall, 0},
        {"background 0 0 30\nrect 0 0 10 10 30 0 0 20 0\n", daColorPart, 200},
    };
    for (const Case& k : cases) {
        // No regions, so the whole frame is checked as "All". 200 of 19200 pixels is about 1
        // percent, below the default motion threshold of 50, so no detection joins the check
        // event.
        Monitor m(std::string("size 160 120\n") + k.scene, {});
        m.c.let(DISPID_DetectionAlgorythm, Variant(k.algorithm));
        m.c.let(DISPID_MotionEnabled, Variant(true));
        m.ticks(6);
        EXPECT_EQ(m.ev.seen, std::vector<std::string>{"AMC All " + std::to_string(k.changed) + "/19200"}) << k.scene;
    }
}

TEST(LumawatchMotion, RatesAndAdaptiveFrames)
{
    Ctl c;
    c.let(DISPID_MotionFPS, Variant(60));
    // The whole-millisecond interval loses precision: 1000 / 60 = 16 and 1000 / 16 = 62. For 3 the
    // loss cancels out: 1000 / 3 = 333 and 1000 / 333 = 3.
    EXPECT_EQ(c.get(DISPID_MotionFPS).toI4(), 62);
    c.let(DISPID_MotionFPS, Variant(3));
    EXPECT_EQ(c.get(DISPID_MotionFPS).toI4(), 3);
    c.let(DISPID_MotionFPS, Variant(1000));
    EXPECT_EQ(c.get(DISPID_MotionFPS).toI4(), 1000);
    EXPECT_EQ(c.failure(DISPID_MotionFPS, DispatchKind::Let, {Variant(0)}).number(), 7102);
    EXPECT_EQ(c.get(DISPID_AdaptiveReferenceFrames).toI4(), 1);
    c.let(DISPID_AdaptiveReferenceFrames, Variant(20));
    for (int bad : {0, 21})
        EXPECT_EQ(c.failure(DISPID_AdaptiveReferenceFrames, DispatchKind::Let, {Variant(bad)}).number(), 7102);
    EXPECT_EQ(c.get(DISPID_AdaptiveReferenceFrames).toI4(), 20);
}

TEST(LumawatchMotion, NoTickInsideAHandlerAndBuffersFollowAFormatChange)
{
    Monitor m("size 160 120\nbackground 100 100 100\nnoise 80\ncaps format\nformat 80 60\n",
              regionFile({160, 120, 640, 32}, {{"left", 20, 101.0, kLeft}}));
    // A handler that lets time pass (as a host waiting inside it would): no tick runs inside.
    int depth = 0, deepest = 0;
    m.ev.onMotion = [&](const char*) {
        // Counts how many handlers are active at once. If a check ran while the clock moves inside
        // the handler, its event would come back in here and `deepest` would reach 2.
        ++depth;
        deepest = std::max(deepest, depth);
        m.clock.advance(500);
        --depth;
    };
    m.c.let(DISPID_MotionEnabled, Variant(true));
    m.ticks(6);
    ASSERT_EQ(m.ev.seen.size(), 1u);  // one check; the handler's time ran no tick
    EXPECT_EQ(m.ev.seen[0].substr(0, 9), "AMC left ");
    EXPECT_EQ(deepest, 1);
    // Removed before the second part, so that time moves only through ticks() there and the
    // warm-up can be counted.
    m.ev.onMotion = nullptr;
    // A smaller picture while monitoring: the buffers follow it, the warm-up starts over and
    // the mask is rebuilt for the new frame (columns 0-79 of 80, rows 0-59).
    EXPECT_TRUE(m.c.call(DISPID_ShowVideoFormatDlg).toBool());
    m.ev.seen.clear();
    m.ticks(5);
    EXPECT_TRUE(m.ev.seen.empty());
    m.ticks(1);
    ASSERT_EQ(m.ev.seen.size(), 1u);
    // The outline for 160x120 is cut to the new picture: 80 columns by 60 rows give 4800.
    EXPECT_EQ(m.ev.seen[0].substr(m.ev.seen[0].find('/')), "/4800");
}


// --- region editing ------------------------------------------------------------------------------

namespace {

// Runs `steps` one after the other from the event loop while the test waits in modal windows:
// each step returns true when it has done its part (a window it waits for may not be up yet).
struct Script {
    std::vector<std::function<bool()>> steps;
    std::size_t next = 0;
    QTimer timer;
    explicit Script(std::vector<std::function<bool()>> s) : steps(std::move(s))
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            // Runs as many steps as are ready in one go. The first one that returns false is tried
            // again 5 ms later, so a step must not change anything before it is sure of its
            // window.
            while (next < steps.size() && steps[next]())
                ++next;
            if (next == steps.size())
                timer.stop();
        });
        timer.start();
    }
    bool done() const { return next == steps.size(); }
};

QMenu* popup() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

// Finds a dialog by object name and returns null while another window, or none, is modal, so a
// step can wait for it. The cast is unchecked: T must be a type the named dialog really has.
template <class T>
T* modal(const char* name)
{
    QWidget* w = QApplication::activeModalWidget();
    return (w && w->objectName() == name) ? static_cast<T*>(w) : nullptr;
}

// The enabled items of the context menu opened at `at`, which is then closed.
std::vector<std::string> enabledItems(Ctl& c, QPoint at)
{
    std::vector<std::string> enabled;
    // Started before the event is sent, since the menu runs its own event loop inside sendEvent.
    // The step must close the menu, or that loop would not end.
    Script script({[&] {
        QMenu* m = popup();
        if (!m)
            return false;
        for (QAction* a : m->actions())
            if (!a->isSeparator() && a->isEnabled())
                enabled.push_back(a->text().toStdString());
        m->close();
        return true;
    }});
    QContextMenuEvent e(QContextMenuEvent::Mouse, at, c.widget->mapToGlobal(at));
    QApplication::sendEvent(c.widget, &e);
    EXPECT_TRUE(script.done());
    return enabled;
}

// Chooses `item` from the context menu at `at`; `then` steps run in the windows it opens.
void choose(Ctl& c, QPoint at, const QString& item, std::vector<std::function<bool()>> then = {})
{
    std::vector<std::function<bool()>> steps = {[item] {
        QMenu* m = popup();
        if (!m)
            return false;
        for (QAction* a : m->actions())
            if (a->text() == item) {
                // Makes the item current and confirms it with Return, so the choice goes through
                // the menu's own key handling and needs no screen position.
                m->setActiveAction(a);
                QTest::keyClick(m, Qt::Key_Return);
                return true;
            }
        // Closes the menu after noting the failure, so that a wrong item text fails the test
        // instead of leaving it waiting in an open menu.
        ADD_FAILURE() << "no item " << item.toStdString();
        m->close();
        return true;
    }};
    steps.insert(steps.end(), then.begin(), then.end());
    Script script(std::move(steps));
    QContextMenuEvent e(QContextMenuEvent::Mouse, at, c.widget->mapToGlobal(at));
    QApplication::sendEvent(c.widget, &e);
    EXPECT_TRUE(script.done());
}

// Draws the outline through `points` (control coordinates) with the left button.
void drag(Ctl& c, std::vector<QPoint> points)
{
    QTest::mousePress(c.widget, Qt::LeftButton, {}, points.front());
    for (std::size_t i = 1; i + 1 < points.size(); ++i)
        QTest::mouseMove(c.widget, points[i]);
    QTest::mouseRelease(c.widget, Qt::LeftButton, {}, points.back());
}

// Starts in the regions view with a shown window, since menus and mouse input are sent to it. The
// clock is moved by hand, so motion checks run only when a test advances it. The message box hook
// is in place for all editing tests.
struct Editing {
    Scenes s;
    ScopedSlots env;
    ManualClock clock;
    Clock::Scoped use{clock};
    Ctl c;
    Events ev{c.obj};
    MessageBoxes boxes;
    QString file;

    Editing() : env("0=synthetic:" + s.scene("e.txt", "size 160 120\nbackground 40 90 40\nnoise 80\n").toStdString())
    {
        file = s.dir.filePath("e.rgn");
        c.window.show();
        c.call(DISPID_ShowRegions);  // the picture at (120, 90)
    }
    // A region drawn over picture columns 0-78, rows 9-58; the first point lies left of the
    // picture and is stored at x = 0.
    void drawDoor(const char* name = "door")
    {
        c.call(DISPID_AddRegion, DispatchKind::Method, {Variant(name), Variant(20), Variant(5.0)});
        drag(c, {{100, 100}, {200, 100}, {200, 150}, {100, 150}});
    }
};

}  // namespace

TEST(LumawatchEditing, DragStoresClampedPointsAndBuildsTheMask)
{
    Editing e;
    // The regions view works on a still reference picture, so the device has been released again
    // by now.
    EXPECT_FALSE(e.c.get(DISPID_StreamConnected).toBool());
    e.drawDoor();
    e.c.let(DISPID_RegionFilePath, Variant(e.file.toStdString()));
    ASSERT_TRUE(e.c.call(DISPID_SaveRegions).toBool());
    auto saved = lumawatch::decodeRegionFile(readBytes(e.file));
    ASSERT_TRUE(saved && saved->regions.size() == 1);
    EXPECT_EQ(saved->regions[0]->m_arrPoints, (std::vector<lumawatch::Point>{{0, 10}, {80, 10}, {80, 60}, {0, 60}}));
    EXPECT_EQ(saved->geometry, lumawatch::FrameGeometry::bgrx(160, 120));
    // What the user sees: the reference picture with the blue outline.
    const QImage shown = e.c.widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown.pixel(5, 5), qRgb(0, 0, 0));
    // The outline's upper edge: picture row 10 lies at control row 90 + 10 = 100.
    EXPECT_EQ(shown.pixel(160, 100), qRgb(0, 0, 255));
    EXPECT_NE(shown.pixel(160, 130), qRgb(0, 0, 0));
    if (const char* shots = std::getenv("ZEL_SHOT_DIR"))
        shown.save(QString(shots) + "/lumawatch-regions.png");
    // The mask, as the monitor counts it: columns 0-78, rows 9-58.
    e.c.let(DISPID_MotionEnabled, Variant(true));
    for (int i = 0; i < 6; ++i)
        e.clock.advance(500);
    ASSERT_FALSE(e.ev.seen.empty());
    // 79 columns by 50 rows make 3950.
    EXPECT_EQ(e.ev.seen.back().substr(e.ev.seen.back().find('/')), "/3950");
}

TEST(LumawatchEditing, MenuEnableTable)
{
    Editing e;
    // The first point is picture point (30, 30), inside the drawn region. The second would be row
    // 250 - 90 = 160, below the 120 rows of the picture.
    const QPoint onRegion(150, 120), offRegion(250, 250);
    e.drawDoor();
    const std::vector<std::string> always = {"&Add Region", "&Clear All Regions", "Show &Video", "Detect &Motion"};
    EXPECT_EQ(enabledItems(e.c, offRegion), always);
    // Loading and saving need a file name, so their two items appear as enabled only from here on.
    e.c.let(DISPID_RegionFilePath, Variant(e.file.toStdString()));
    EXPECT_EQ(enabledItems(e.c, offRegion), (std::vector<std::string>{"&Add Region", "&Clear All Regions", "&Load Regions",
                                                                      "&Save Regions", "Show &Video", "Detect &Motion"}));
    EXPECT_EQ(enabledItems(e.c, onRegion),
              (std::vector<std::string>{"&Add Region", "&Delete Region", "&Clear All Regions", "&Load Regions",
                                        "&Save Regions", "Region S&tatistics", "Region &Properties", "Show &Video",
                                        "Detect &Motion"}));
    // Back to live video: only "Show &Regions".
    choose(e.c, offRegion, "Show &Video");
    EXPECT_TRUE(e.c.get(DISPID_StreamStarted).toBool());
    EXPECT_EQ(enabledItems(e.c, onRegion), std::vector<std::string>{"Show &Regions"});
    choose(e.c, offRegion, "Show &Regions");
    EXPECT_FALSE(e.c.get(DISPID_StreamConnected).toBool());
    // Detect Motion from the menu announces the start.
    choose(e.c, offRegion, "Detect &Motion");
    // The list holds just this one event, so changing views fired nothing. Setting MotionEnabled
    // from the host fires no such event either, as the warm-up test shows.
    EXPECT_EQ(e.ev.seen, std::vector<std::string>{"MotionMonitorChanged 1"});
    EXPECT_TRUE(e.c.get(DISPID_MotionEnabled).toBool());
}

TEST(LumawatchEditing, DeletingASharedNameDeletesBoth)
{
    Editing e;
    e.drawDoor("door");
    e.drawDoor("door");
    e.c.call(DISPID_AddRegion, DispatchKind::Method, {Variant("porch"), Variant(3), Variant(1.0)});
    // The item acts by name and not on the one outline under the pointer. info() finds the first
    // region of a name, so an unknown "door" afterwards means that neither is left.
    choose(e.c, {150, 120}, "&Delete Region");
    EXPECT_EQ(info(e.c, "door"), std::make_pair(-1, -1.0));
    EXPECT_EQ(info(e.c, "porch"), std::make_pair(3, 1.0));
}

TEST(LumawatchEditing, PropertiesDialogChecksItsFields)
{
    Editing e;
    e.drawDoor();
    // Makes a step that waits for the dialog and replaces a field's text. Selecting everything
    // first matters, because typed characters would otherwise be added to the old value.
    auto field = [](const char* name, const char* text) {
        return [name, text] {
            auto* d = modal<QWidget>("CRegionPropDlg");
            if (!d)
                return false;
            auto* f = d->findChild<QLineEdit*>(name);
            f->selectAll();
            QTest::keyClicks(f, text);
            return true;
        };
    };
    auto ok = [] {
        auto* d = modal<QWidget>("CRegionPropDlg");
        if (!d)
            return false;
        QTest::mouseClick(d->findChild<QPushButton*>("OK"), Qt::LeftButton);
        return true;
    };
    bool stillOpen = true;
    // Returns true in either case, so a dialog that closed too early is noted in `stillOpen` and
    // does not stall the script. Once false, it stays false.
    auto open = [&] {
        stillOpen = stillOpen && modal<QWidget>("CRegionPropDlg") != nullptr;
        return true;
    };
    // The fields are tried at their limits: 0 and 16777216 are refused and 16777215 is the largest
    // colour threshold taken, then 100.5 percent is refused. Each refusal has to keep the dialog
    // open so the next step can correct the field. The last OK stores all three values together,
    // including the new name.
    choose(e.c, {150, 120}, "Region &Properties",
           {[] {
                auto* d = modal<QWidget>("CRegionPropDlg");
                if (!d)
                    return false;
                EXPECT_EQ(d->windowTitle(), "Lumawatch Region Properties");
                EXPECT_EQ(d->findChild<QLineEdit*>("txtName")->text(), "door");
                EXPECT_EQ(d->findChild<QLineEdit*>("txtColorThreshold")->text(), "20");
                EXPECT_EQ(d->findChild<QLineEdit*>("txtMotionThreshold")->text(), "5");
                if (const char* shots = std::getenv("ZEL_SHOT_DIR"))
                    d->grab().save(QString(shots) + "/lumawatch-properties.png");
                return true;
            },
            field("txtColorThreshold", "0"), ok, open, field("txtColorThreshold", "16777216"), ok, open,
            field("txtColorThreshold", "16777215"), field("txtMotionThreshold", "100.5"), ok, open,
            field("txtMotionThreshold", "7.5"), field("txtName", "porch"), ok});
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(e.boxes.texts, (std::vector<std::string>{"Please enter an integer between 1 and 16777215.",
                                                       "Please enter an integer between 1 and 16777215.",
                                                       "Please enter a number between 0 and 100."}));
    EXPECT_EQ(info(e.c, "porch"), std::make_pair(16777215, 7.5));
    EXPECT_EQ(info(e.c, "door"), std::make_pair(-1, -1.0));
}

TEST(LumawatchEditing, StatisticsDialogResetsOnlyOnReset)
{
    Editing e;
    e.drawDoor();
    std::map<std::string, std::string> shown;
    // Reads the fields before the following step presses a button, so `shown` holds the figures as
    // they were when the dialog opened, not the effect of that button.
    auto read = [&] {
        auto* d = modal<QWidget>("CRegionStatsDlg");
        if (!d)
            return false;
        EXPECT_EQ(d->windowTitle(), "Detection Region Statistics");
        for (const char* n : {"txtName", "txtMax", "txtAverage", "txtSamples"})
            shown[n] = d->findChild<QLineEdit*>(n)->text().toStdString();
        if (const char* shots = std::getenv("ZEL_SHOT_DIR"))
            d->grab().save(QString(shots) + "/lumawatch-statistics.png");
        return true;
    };
    auto press = [](const char* button) {
        return [button] {
            auto* d = modal<QWidget>("CRegionStatsDlg");
            if (!d)
                return false;
            if (std::string(button) == "Escape")
                QTest::keyClick(d, Qt::Key_Escape);
            else
                QTest::mouseClick(d->findChild<QPushButton*>(button), Qt::LeftButton);
            return true;
        };
    };
    const QPoint at(150, 120);
    choose(e.c, at, "Region S&tatistics", {read, press("Done")});
    EXPECT_EQ(shown["txtName"], "door");
    EXPECT_EQ(shown["txtMax"], "  0.00%");
    EXPECT_EQ(shown["txtAverage"], "  0.00%");
    EXPECT_EQ(shown["txtSamples"], "         0");

    // One check of the noisy picture, then back to the regions view.
    e.c.let(DISPID_MotionEnabled, Variant(true));
    // Five steps of warm-up and one check, which gives the region exactly one sample.
    for (int i = 0; i < 6; ++i)
        e.clock.advance(500);
    e.c.let(DISPID_MotionEnabled, Variant(false));
    e.c.call(DISPID_ShowRegions);
    choose(e.c, at, "Region S&tatistics", {read, press("Escape")});
    EXPECT_EQ(shown["txtSamples"], "         1");
    EXPECT_NE(shown["txtMax"], "  0.00%");
    // Reset closes the dialog too, as this call returns without a further step. Its effect can be
    // read only by opening the dialog once more, which the next call does.
    choose(e.c, at, "Region S&tatistics", {read, press("Reset")});
    EXPECT_EQ(shown["txtSamples"], "         1");  // Escape kept them
    choose(e.c, at, "Region S&tatistics", {read, press("Done")});
    EXPECT_EQ(shown["txtSamples"], "         0");  // Reset cleared them
    EXPECT_EQ(shown["txtMax"], "  0.00%");
}

// --- the object finder ---------------------------------------------------------------------------

TEST(LumawatchFinder, UniformPictureAndPicks)
{
    Scenes s;
    ScopedSlots env("0=synthetic:" + s.scene("u.txt", "size 160 120\nbackground 90 90 90\n").toStdString());
    Ctl c;
    Events ev(c.obj);
    c.window.show();
    // The marker values of -9 show whether all four outputs were written. Asking for the rectangle
    // also starts the stream, as the check after the first call confirms.
    auto rect = [&] {
        int l = -9, t = -9, w = -9, h = -9;
        c.call(DISPID_GetSpriteRect, DispatchKind::Method,
               {Variant::byRef(&l), Variant::byRef(&t), Variant::byRef(&w), Variant::byRef(&h)});
        return std::vector<int>{l, t, w, h};
    };
    // In an even picture the search spreads from (80, 60) until one pixel short of each border.
    // The box from (1, 1) with 158 x 118 has its centre at (1 + 79, 1 + 59) = (80, 60), so the
    // second search starts at the same point and finds the same box.
    EXPECT_EQ(rect(), (std::vector<int>{1, 1, 158, 118}));  // no pick yet: from the centre
    EXPECT_TRUE(c.get(DISPID_StreamStarted).toBool());
    EXPECT_EQ(rect(), (std::vector<int>{1, 1, 158, 118}));  // from (80, 60)

    // SelectSprite while monitoring stops the monitor with its event and disconnects.
    c.let(DISPID_MotionEnabled, Variant(true));
    // Unlike a host clearing MotionEnabled, which fires nothing, this stops the monitor on the
    // control's own account and therefore tells the host.
    c.call(DISPID_SelectSprite);
    EXPECT_EQ(ev.seen, std::vector<std::string>{"MotionMonitorChanged 0"});
    EXPECT_FALSE(c.get(DISPID_StreamConnected).toBool());
    EXPECT_FALSE(c.get(DISPID_MotionEnabled).toBool());
    // The frozen frame with the old box, centred at (120, 90) in the 400x300 control.
    QImage shown = c.widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown.pixel(125, 150), qRgb(90, 90, 90));
    EXPECT_EQ(shown.pixel(121, 150), qRgb(255, 255, 255));  // the box's left edge at column 1
    EXPECT_EQ(shown.pixel(50, 50), qRgb(0, 0, 0));
    QTest::mouseClick(c.widget, Qt::LeftButton, {}, QPoint(10, 10));  // outside the frame: ignored
    // This is picture point (80, 10). The box found from it is again the whole even picture, so
    // the next search starts at that box's centre (80, 60) and not where the click was.
    QTest::mouseClick(c.widget, Qt::LeftButton, {}, QPoint(200, 100));
    // With a tolerance below zero not even an equal neighbour passes, so the search cannot leave
    // its starting point and the box has no width or height.
    c.let(DISPID_SpriteEdgeTolerance, Variant(-1));
    EXPECT_EQ(rect(), (std::vector<int>{80, 60, 0, 0}));  // the seed alone, at the box's centre
    c.call(DISPID_ShowSprite);
    EXPECT_FALSE(c.get(DISPID_StreamConnected).toBool());
}

// InitRegions while monitoring: the monitor stops with its event, the regions go, the device is
// released and the old picture is dropped, which is why the view is black until a new region asks
// for a picture to draw on.
TEST(LumawatchEditing, InitRegionsStartsOverAndPaintsBlack)
{
    Editing e;
    e.drawDoor();
    e.c.let(DISPID_MotionEnabled, Variant(true));
    e.c.call(DISPID_InitRegions);
    EXPECT_EQ(e.ev.seen, std::vector<std::string>{"MotionMonitorChanged 0"});
    EXPECT_EQ(info(e.c, "door"), std::make_pair(-1, -1.0));
    EXPECT_FALSE(e.c.get(DISPID_StreamConnected).toBool());
    const QImage black = e.c.widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(black.pixel(200, 150), qRgb(0, 0, 0));
    // Drawing shows the new reference picture.
    e.c.call(DISPID_AddRegion, DispatchKind::Method, {Variant("x"), Variant(20), Variant(5.0)});
    const QImage drawing = e.c.widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_NE(drawing.pixel(200, 150), qRgb(0, 0, 0));
}

TEST(LumawatchEditing, AddRegionFromTheMenu)
{
    Editing e;
    choose(e.c, {250, 250}, "&Add Region",
           {[] {
                auto* d = modal<QWidget>("CRegionPropDlg");
                if (!d)
                    return false;
                EXPECT_EQ(d->findChild<QLineEdit*>("txtName")->text(), "");
                // A new region starts with 20 and 50, the same values a new control has for its
                // own colour and motion thresholds.
                EXPECT_EQ(d->findChild<QLineEdit*>("txtColorThreshold")->text(), "20");
                EXPECT_EQ(d->findChild<QLineEdit*>("txtMotionThreshold")->text(), "50");
                QTest::keyClicks(d->findChild<QLineEdit*>("txtName"), "yard");
                QTest::mouseClick(d->findChild<QPushButton*>("OK"), Qt::LeftButton);
                return true;
            }});
    EXPECT_EQ(info(e.c, "yard"), std::make_pair(20, 50.0));
    // Cancel adds nothing.
    choose(e.c, {250, 250}, "&Add Region", {[] {
               auto* d = modal<QWidget>("CRegionPropDlg");
               if (!d)
                   return false;
               QTest::keyClicks(d->findChild<QLineEdit*>("txtName"), "lane");
               QTest::mouseClick(d->findChild<QPushButton*>("Cancel"), Qt::LeftButton);
               return true;
           }});
    EXPECT_EQ(info(e.c, "lane"), std::make_pair(-1, -1.0));
    // The outline of "yard" is drawn next; the pointer on it finds it.
    drag(e.c, {{130, 100}, {180, 100}, {180, 140}, {130, 140}});
    // Four items are enabled anywhere in this view, and the pointer on the region adds delete,
    // statistics and properties. Loading and saving stay disabled because no file name is set: 4 +
    // 3 = 7.
    EXPECT_EQ(enabledItems(e.c, {150, 120}).size(), 7u);  // the region items now enabled too
}

// A menu command has no caller to receive an error, so a failure has to appear as one message box
// and must not escape into the event loop. The cases cover an empty slot, a refused connection, a
// device that fails only later and an unexpected exception.
TEST(LumawatchEditing, AFailedMenuCommandIsShownOnceAndTheControlGoesOn)
{
    struct Case {
        const char* what;
        std::string scene;     // the scene of slot 0 ("" with no device in slot 0)
        bool regionsFirst;     // the regions view first; the device then stops connecting
        QString item;
        const char* message;
    };
    const Case cases[] = {
        {"no capture device", "", false, "Show &Regions", "The capture device is already in use."},
        {"a device refusing the connection", "fail connect\n", false, "Show &Regions",
         "The capture device is already in use."},
        {"a device that stopped connecting", "\n", true, "Show &Video", "The capture device is already in use."},
        {"a driver failing unexpectedly", "fail throw\n", false, "Show &Regions", "the scene's driver failed unexpectedly"},
    };
    for (const Case& k : cases) {
        Scenes s;
        const QString scene = s.scene("c.txt", "size 160 120\nbackground 40 90 40\n" + (k.regionsFirst ? "" : k.scene));
        // An empty scene text moves the working scene to slot 1, which leaves slot 0, the one a
        // new control selects, without a device.
        ScopedSlots env((k.scene.empty() ? "1=synthetic:" : "0=synthetic:") + scene.toStdString());
        Ctl c;
        c.window.show();
        MessageBoxes boxes;
        if (k.regionsFirst) {
            // The regions view takes its picture and lets the device go. Rewriting the scene under
            // the same name then makes the next connection fail, so the failure hits the way back
            // to live video.
            c.call(DISPID_ShowRegions);
            s.scene("c.txt", "size 160 120\nfail connect\n");
        }
        choose(c, {20, 20}, k.item);
        EXPECT_EQ(boxes.texts, std::vector<std::string>{k.message}) << k.what;
        EXPECT_FALSE(c.get(DISPID_StreamConnected).toBool()) << k.what;
        // The control goes on: back in the live view its menu opens again, and the next
        // failure is told again.
        EXPECT_EQ(enabledItems(c, {20, 20}), std::vector<std::string>{"Show &Regions"}) << k.what;
        choose(c, {20, 20}, "Show &Regions");
        EXPECT_EQ(boxes.texts.size(), 2u) << k.what;
    }
}

TEST(LumawatchMotion, AFailingTickIsShownOnceAndTheMonitorGoesOn)
{
    Monitor m("size 160 120\nbackground 100 100 100\nnoise 80\n",
              regionFile({320, 240, 640, 16}, {{"left", 20, 50.0, kLeft}}));
    MessageBoxes boxes;
    bool fail = true;
    // `fail` is captured by reference, so the test can switch the handler between failing and
    // working without connecting it again.
    m.ev.onMotion = [&](const char*) {
        if (fail)
            throw std::runtime_error("the client's handler failed");
    };
    m.c.let(DISPID_MotionEnabled, Variant(true));
    m.ticks(6);  // warm-up, then a detection whose handler fails
    m.ticks(6);  // a new warm-up after the detection, then the same failure
    // Two equal failures in a row give one box, so a handler that keeps failing does not bury the
    // user in messages. A check that succeeds ends the silence, and the next failure is shown
    // again.
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"the client's handler failed"});
    EXPECT_TRUE(m.c.get(DISPID_MotionEnabled).toBool());
    fail = false;
    m.ev.seen.clear();
    m.ticks(6);
    EXPECT_FALSE(m.ev.seen.empty()) << "the monitor still checks";
    fail = true;
    m.ticks(6);
    EXPECT_EQ(boxes.texts.size(), 2u) << "a failure after a good tick is told again";
}

int main(int argc, char** argv)
{
    // Widgets need the application object, so it is made before a test runs and lives until all
    // are done. It takes its own options out of the argument list first, and googletest then reads
    // the rest.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
