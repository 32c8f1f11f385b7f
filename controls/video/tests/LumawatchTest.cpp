// The video control by its ProgID, as the host's video window uses it: sited in a Qt window,
// called by dispatch id, events through a connection point. The video comes from synthetic
// scenes (ZEL_VIDEO_SLOTS) whose driver appends each call it receives to a log file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "LUMAWATCHLib.h"
#include "LumawatchStoredForm.h"
#include "automation/LateBinding.h"
#include "automation/ManualClock.h"
#include "com/ComRuntime.h"
#include "com/DispatchEventSink.h"
#include "com/IConnectionPoint.h"
#include "com/IConnectionPointContainer.h"
#include "com/IContainedControl.h"

using namespace zel;
using namespace LUMAWATCHLib;

namespace {

// The stored form of a new control, byte for byte.
const std::vector<std::uint8_t> kGoldenDefault = [] {
    const char* hex =
        "0000010013210000ce1800000000000000140000000100000000000000010000003200000000f4010000000000000000"
        "49400f000000000001";
    std::vector<std::uint8_t> b;
    for (std::size_t i = 0; hex[i]; i += 2)
        b.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    return b;
}();

std::string readAll(const QString& path)
{
    std::ifstream in(path.toStdString());
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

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
    QTemporaryDir dir;
    QString log = dir.filePath("driver.log");

    QString scene(const char* name, const std::string& text)
    {
        const QString path = dir.filePath(name);
        std::ofstream(path.toStdString()) << text << "log " << log.toStdString() << "\n";
        return path;
    }
    std::string calls()
    {
        std::string all = readAll(log);
        QFile::remove(log);
        return all;
    }
};

struct ScopedSlots {
    explicit ScopedSlots(const std::string& value) { setenv("ZEL_VIDEO_SLOTS", value.c_str(), 1); }
    ~ScopedSlots() { unsetenv("ZEL_VIDEO_SLOTS"); }
};

struct Ctl {
    QWidget window;
    ComPtr<IDispatch> obj;
    ComPtr<IContainedControl> control;
    QWidget* widget = nullptr;

    explicit Ctl(QSize size = QSize(400, 300))
    {
        obj = ComRuntime::CreateObjectAs<IDispatch>(kProgId);
        control = obj.as<IContainedControl>();
        control->InitNew();
        widget = control->ControlWidget(&window);
        widget->setGeometry(QRect(QPoint(0, 0), size));
        window.resize(size);
    }
    ~Ctl()
    {
        control.reset();
        obj.reset();
    }
    Variant call(DispId id, DispatchKind kind = DispatchKind::Method, std::vector<Variant> args = {})
    {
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
    QWidget* capture() const { return widget->findChild<QWidget*>("LumawatchCaptureWindow"); }
};

struct Events {
    ComPtr<DispatchEventSink> sink = makeObject<DispatchEventSink>(DIID__DLumawatchEvents);
    std::vector<std::string> seen;
    std::uint32_t cookie = 0;
    ComPtr<IConnectionPoint> point;

    explicit Events(const ComPtr<IDispatch>& obj)
    {
        sink->On(DISPID_SnapshotComplete, [this](std::span<Variant>) { seen.push_back("SnapshotComplete"); });
        sink->On(DISPID_OnKeyPress, [this](std::span<Variant> a) {
            seen.push_back("OnKeyPress " + std::to_string(a[0].toI4()));
        });
        IConnectionPoint* cp = nullptr;
        obj.as<IConnectionPointContainer>()->FindConnectionPoint(DIID__DLumawatchEvents, &cp);
        point = ComPtr<IConnectionPoint>::adopt(cp);
        point->Advise(sink.get(), &cookie);
    }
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
    const std::string longPath = "/tmp/" + std::string(300, 'p') + ".bmp";
    c.let(DISPID_SnapshotFilePath, Variant(longPath));
    c.let(DISPID_CaptureFilePath, Variant("cap.avi"));
    c.let(DISPID_MotionThreshold, Variant(12.5));
    c.let(DISPID_TrackRegionStats, Variant(false));
    c.let(DISPID_PreviewFrameRate, Variant(-3));
    PropertyBag bag;
    c.control->SaveToPropertyBag(bag, true);
    EXPECT_EQ(bag.size(), 13u);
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
    EXPECT_EQ(bytes.size(), 57u + 2 + 300 + 9 + 7);  // 255 and a 16-bit length for the long path
    Ctl e;
    ASSERT_EQ(e.control->LoadFromStream(bytes), S_OK);
    EXPECT_EQ(e.get(DISPID_SnapshotFilePath).toString(), longPath);

    PropertyBag wrong;
    wrong.Write("SnapshotFilePath", Variant(5));
    EXPECT_EQ(e.control->LoadFromPropertyBag(wrong), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(e.get(DISPID_SnapshotFilePath).toString(), longPath);
}

TEST(LumawatchStoredForm, ReaderChecksEveryLength)
{
    Ctl c;
    c.let(DISPID_ColorThreshold, Variant(99));
    std::vector<std::uint8_t> b = kGoldenDefault;
    std::vector<std::vector<std::uint8_t>> bad;
    for (std::size_t n : {0u, 3u, 16u, 56u})
        bad.emplace_back(b.begin(), b.begin() + n);
    auto extra = b;
    extra.push_back(0);
    bad.push_back(extra);
    auto claims = b;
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
    EXPECT_EQ(std::count(list.begin(), list.end(), '|'), 2);
    EXPECT_EQ(list.back(), '|');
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
    if (QDir("/dev").entryList({"video*"}, QDir::System).size() > 0)
        GTEST_SKIP() << "this machine has capture devices";
    unsetenv("ZEL_VIDEO_SLOTS");
    Ctl c;
    EXPECT_EQ(c.get(DISPID_DeviceList).toString(), "");
    EXPECT_EQ(c.get(DISPID_NumVideoDevices).toI4(), 0);
    for (int v : {0, 1, -1})
        EXPECT_EQ(c.failure(DISPID_DeviceIndex, DispatchKind::Let, {Variant(v)}).number(), 7102);
}

TEST(LumawatchDevices, MalformedSlotTableRefusesCreation)
{
    ScopedSlots env("0=camera:/dev/video0");
    EXPECT_THROW(ComRuntime::CreateObjectAs<IDispatch>(kProgId), ErrorRecord);
}

TEST(LumawatchDevices, BadDrawModeAndReadOnlySetsChangeNothing)
{
    Ctl c;
    c.let(DISPID_DrawMode, Variant(2));
    for (int bad : {0, 3})
        EXPECT_EQ(c.failure(DISPID_DrawMode, DispatchKind::Let, {Variant(bad)}).number(), 7102);
    EXPECT_EQ(c.get(DISPID_DrawMode).toI4(), 2);
    for (DispId ro : {DISPID_StreamStarted, DISPID_ImageWidth, DISPID_NumVideoDevices, DISPID_DeviceList,
                      DISPID_HasOverlayMode, DISPID_HWND}) {
        EXPECT_ANY_THROW(c.call(ro, DispatchKind::Let, {Variant(1)})) << ro;
    }
    EXPECT_FALSE(c.get(DISPID_StreamStarted).toBool());
    EXPECT_EQ(c.get(DISPID_ImageWidth).toI4(), 0);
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
    EXPECT_EQ(s.calls(), "rate 142\n");
    EXPECT_EQ(c.call(DISPID_StopStream).toI4(), 0);
    EXPECT_EQ(s.calls(), "caps\npreview 0\n");
    EXPECT_TRUE(c.get(DISPID_StreamConnected).toBool());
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
    s.calls();
    c.call(DISPID_StartStream);
    EXPECT_EQ(s.calls(), "caps\noverlay 1\n");
    // The new mode is stored before the stream stops, so the stop switches preview off and
    // the start switches preview on, which ends the overlay.
    c.let(DISPID_DrawMode, Variant(dmPreview));
    EXPECT_EQ(s.calls(), "caps\npreview 0\ncaps\nrate 66\npreview 1\n");
    EXPECT_TRUE(c.get(DISPID_StreamStarted).toBool());
}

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
    EXPECT_EQ(c.capture()->geometry(), QRect(40, 30, 320, 240));
    EXPECT_EQ(c.get(DISPID_ImageWidth).toI4(), 320);
    c.call(DISPID_DisconnectStream);
    c.let(DISPID_DeviceIndex, Variant(1));
    c.call(DISPID_ConnectStream);
    EXPECT_EQ(c.capture()->geometry(), QRect(0, 0, 640, 480));
    EXPECT_TRUE(c.call(DISPID_ShowVideoFormatDlg).toBool());
    EXPECT_EQ(c.capture()->geometry(), QRect(40, 30, 320, 240));
    // A running stream stays centred when the host resizes the control.
    c.call(DISPID_StartStream);
    c.widget->resize(500, 300);
    c.widget->grab();
    EXPECT_EQ(c.capture()->pos(), QPoint(90, 30));
}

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
    EXPECT_EQ(c.widget->grab().toImage().pixel(5, 5), qRgb(0, 0, 0));
}

// --- snapshots and keys ----------------------------------------------------------------------

TEST(LumawatchSnapshot, WritesTheSceneAsABitmap)
{
    Scenes s;
    ScopedSlots env("0=synthetic:" +
                      s.scene("sn.txt", "size 64 48\nbackground 10 200 30\nrect 0 0 8 8 255 0 0 16 0\n").toStdString());
    ManualClock clock;
    Clock::Scoped use(clock);
    Ctl c;
    Events ev(c.obj);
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
    const std::string q = "'" + path.toStdString() + "'";
    EXPECT_EQ(run("identify -format '%m %w %h' " + q), "BMP3 64 48");  // a version 3 (40-byte header) bitmap
    EXPECT_EQ(run("convert " + q + " -format '%[pixel:p{20,2}]' info:"), "srgb(255,0,0)");
    EXPECT_EQ(run("convert " + q + " -format '%[pixel:p{40,40}]' info:"), "srgb(10,200,30)");

    // An unwritable place: 7105, no event, nothing left behind.
    ev.seen.clear();
    c.let(DISPID_SnapshotFilePath, Variant(s.dir.filePath("missing/x.bmp").toStdString()));
    EXPECT_EQ(c.failure(DISPID_TakeSnapshot).number(), 7105);
    EXPECT_TRUE(ev.seen.empty());
    EXPECT_FALSE(QDir(s.dir.filePath("missing")).exists());
}

TEST(LumawatchKeys, TypedCharacterFiresOnKeyPress)
{
    Ctl c;
    Events ev(c.obj);
    c.window.show();
    QTest::keyClicks(c.widget, "a");
    QTest::keyClick(c.widget, Qt::Key_Return);
    EXPECT_EQ(ev.seen, (std::vector<std::string>{"OnKeyPress 97", "OnKeyPress 13"}));
    c.control->SetAmbientUserMode(false);  // designing: no events
    QTest::keyClicks(c.widget, "b");
    EXPECT_EQ(ev.seen.size(), 2u);
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
