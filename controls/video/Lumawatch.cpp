#include "Lumawatch.h"

#include <QLabel>
#include <QVBoxLayout>

#include <new>
#include <stdexcept>

#include "BmpWriter.h"
#include "LumawatchStrings.h"
#include "LumawatchWindow.h"
#include "automation/DispatchBinding.h"

using namespace LUMAWATCHLib;

namespace {

// The driver's last reported error for the whole module: every connection step clears it
// first and reads it afterwards, as the capture window's error callback would have set it.
int g_lastCaptureError = 0;

constexpr const char* kSource = "Lumawatch";
constexpr const char* kHelpFile = "Lumawatch.hlp";

}  // namespace

Lumawatch::Lumawatch() : events_(identity(), DIID__DLumawatchEvents)
{
    // The driver list, built once per control: each present slot's description and "|", and
    // one more than the highest present slot as the device count.
    try {
        slots_ = zel::video::DriverSlots::discover();
    } catch (const std::exception& e) {
        throw zel::ErrorRecord(1000, kSource, std::string(e.what()).substr(0, 255));
    }
    for (const auto& s : slots_) {
        deviceList_ += s.description + "|";
        numVideoDevices_ = s.index + 1;
    }
}

Lumawatch::~Lumawatch()
{
    events_.UnadviseAll();
    if (capture_ || connected_)
        DisconnectStream();
    delete window_.data();
}

const zel::DispatchTable& Lumawatch::Table()
{
    using B = zel::DispatchBinding;
    using C = Lumawatch;
    static const zel::DispatchTable table(
        "_DLumawatch",
        {
            B::get<&C::get_DeviceIndex>("DeviceIndex", DISPID_DeviceIndex),
            B::let<&C::put_DeviceIndex>("DeviceIndex", DISPID_DeviceIndex, {"newValue"}),
            B::get<&C::get_DeviceList>("DeviceList", DISPID_DeviceList),
            B::get<&C::get_DrawMode>("DrawMode", DISPID_DrawMode),
            B::let<&C::put_DrawMode>("DrawMode", DISPID_DrawMode, {"newValue"}),
            B::get<&C::get_HasOverlayMode>("HasOverlayMode", DISPID_HasOverlayMode),
            B::get<&C::get_HasVideoDisplayDlg>("HasVideoDisplayDlg", DISPID_HasVideoDisplayDlg),
            B::get<&C::get_HasVideoFormatDlg>("HasVideoFormatDlg", DISPID_HasVideoFormatDlg),
            B::get<&C::get_HasVideoSourceDlg>("HasVideoSourceDlg", DISPID_HasVideoSourceDlg),
            B::get<&C::get_ImageWidth>("ImageWidth", DISPID_ImageWidth),
            B::get<&C::get_ImageHeight>("ImageHeight", DISPID_ImageHeight),
            B::get<&C::get_NumVideoDevices>("NumVideoDevices", DISPID_NumVideoDevices),
            B::get<&C::get_PreviewFrameRate>("PreviewFrameRate", DISPID_PreviewFrameRate),
            B::let<&C::put_PreviewFrameRate>("PreviewFrameRate", DISPID_PreviewFrameRate, {"newValue"}),
            B::get<&C::get_StreamConnected>("StreamConnected", DISPID_StreamConnected),
            B::get<&C::get_StreamStarted>("StreamStarted", DISPID_StreamStarted),
            B::get<&C::get_SnapshotFilePath>("SnapshotFilePath", DISPID_SnapshotFilePath),
            B::let<&C::put_SnapshotFilePath>("SnapshotFilePath", DISPID_SnapshotFilePath, {"newValue"}),
            B::get<&C::get_CaptureFilePath>("CaptureFilePath", DISPID_CaptureFilePath),
            B::let<&C::put_CaptureFilePath>("CaptureFilePath", DISPID_CaptureFilePath, {"newValue"}),
            B::get<&C::get_ColorThreshold>("ColorThreshold", DISPID_ColorThreshold),
            B::let<&C::put_ColorThreshold>("ColorThreshold", DISPID_ColorThreshold, {"newValue"}),
            B::get<&C::get_RegionFilePath>("RegionFilePath", DISPID_RegionFilePath),
            B::let<&C::put_RegionFilePath>("RegionFilePath", DISPID_RegionFilePath, {"newValue"}),
            B::get<&C::get_TrackRegionStats>("TrackRegionStats", DISPID_TrackRegionStats),
            B::let<&C::put_TrackRegionStats>("TrackRegionStats", DISPID_TrackRegionStats, {"newValue"}),
            B::get<&C::get_MotionThreshold>("MotionThreshold", DISPID_MotionThreshold),
            B::let<&C::put_MotionThreshold>("MotionThreshold", DISPID_MotionThreshold, {"newValue"}),
            B::get<&C::get_DetectionAlgorythm>("DetectionAlgorythm", DISPID_DetectionAlgorythm),
            B::let<&C::put_DetectionAlgorythm>("DetectionAlgorythm", DISPID_DetectionAlgorythm, {"newValue"}),
            B::get<&C::get_MotionFPS>("MotionFPS", DISPID_MotionFPS),
            B::let<&C::put_MotionFPS>("MotionFPS", DISPID_MotionFPS, {"newValue"}),
            B::get<&C::get_MotionEnabled>("MotionEnabled", DISPID_MotionEnabled),
            B::let<&C::put_MotionEnabled>("MotionEnabled", DISPID_MotionEnabled, {"newValue"}),
            B::get<&C::get_AdaptiveReferenceFrames>("AdaptiveReferenceFrames", DISPID_AdaptiveReferenceFrames),
            B::let<&C::put_AdaptiveReferenceFrames>("AdaptiveReferenceFrames", DISPID_AdaptiveReferenceFrames,
                                                    {"newValue"}),
            B::get<&C::get_SpriteEdgeTolerance>("SpriteEdgeTolerance", DISPID_SpriteEdgeTolerance),
            B::let<&C::put_SpriteEdgeTolerance>("SpriteEdgeTolerance", DISPID_SpriteEdgeTolerance, {"newValue"}),
            B::method<&C::ShowVideoSourceDlg>("ShowVideoSourceDlg", DISPID_ShowVideoSourceDlg),
            B::method<&C::ShowVideoDisplayDlg>("ShowVideoDisplayDlg", DISPID_ShowVideoDisplayDlg),
            B::method<&C::ShowVideoFormatDlg>("ShowVideoFormatDlg", DISPID_ShowVideoFormatDlg),
            B::method<&C::StartStream>("StartStream", DISPID_StartStream),
            B::method<&C::StopStream>("StopStream", DISPID_StopStream),
            B::method<&C::ConnectStream>("ConnectStream", DISPID_ConnectStream),
            B::method<&C::DisconnectStream>("DisconnectStream", DISPID_DisconnectStream),
            B::method<&C::TakeSnapshot>("TakeSnapshot", DISPID_TakeSnapshot),
            B::method<&C::TakeCapture>("TakeCapture", DISPID_TakeCapture),
            B::get<&C::get_hWnd>("hWnd", DISPID_HWND),
        },
        {DIID__DLumawatch});
    return table;
}

zel::HRESULT Lumawatch::GetIDsOfNames(std::string_view name, zel::DispId* id)
{
    if (!id)
        return zel::E_POINTER;
    const auto found = Table().idOfName(name);
    *id = found ? *found : zel::DISPID_UNKNOWN;
    return found ? zel::S_OK : zel::DISP_E_UNKNOWNNAME;
}

zel::HRESULT Lumawatch::Invoke(zel::DispId id, zel::DispatchKind kind, std::span<zel::Variant> args,
                               zel::Variant* result, zel::ErrorRecord* error, std::uint32_t* argError)
{
    const zel::ComPtr<_DLumawatch> keep(this);
    return Table().invoke(static_cast<zel::IDispatch*>(this), id, kind, args, result, error, argError);
}

zel::HRESULT Lumawatch::FindConnectionPoint(const zel::Guid& eventIid, zel::IConnectionPoint** point)
{
    return zel::ConnectionPoint::Find(eventIid, point, {&events_});
}

// --- errors ------------------------------------------------------------------------------------

void Lumawatch::raise(int number, std::string_view where) const
{
    (void)where;
    throw zel::ErrorRecord(number, kSource, std::string(lumawatch::loadString(number)), kHelpFile, number);
}

// The control's own numbered errors pass unchanged; any other failure becomes an error whose
// number is the low 16 bits of its status (65535 when it has none) and whose text is its
// message, at most 255 characters.
template <class F>
auto Lumawatch::guarded(std::string_view, F&& f) -> decltype(f())
{
    try {
        return f();
    } catch (const zel::ErrorRecord&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw zel::ErrorRecord(static_cast<std::int32_t>(zel::E_OUTOFMEMORY & 0xFFFF), kSource, "Out of memory.");
    } catch (const std::exception& e) {
        throw zel::ErrorRecord(65535, kSource, std::string(e.what()).substr(0, 255));
    }
}

// --- windows -----------------------------------------------------------------------------------

LumawatchWindow& Lumawatch::window()
{
    if (!window_) {
        window_ = new LumawatchWindow;
        window_->setUserMode(userMode_);
        window_->onKeyPress = [this](short key) {
            if (userMode_)
                fire(DISPID_OnKeyPress, {zel::Variant(key)});
        };
        window_->onPainted = [this] {
            if (started_)
                centerCaptureWindow();
        };
    }
    return *window_;
}

QWidget* Lumawatch::ControlWidget(QWidget* parent)
{
    LumawatchWindow& w = window();
    if (parent && w.parentWidget() != parent)
        w.setParent(parent);
    return &w;
}

void Lumawatch::SetAmbientUserMode(bool userMode)
{
    userMode_ = userMode;
    window().setUserMode(userMode);
}

int Lumawatch::get_hWnd() { return static_cast<int>(window().winId() & 0x7FFFFFFF); }

void Lumawatch::fire(zel::DispId id, std::vector<zel::Variant> args)
{
    if (!userMode_)
        return;
    const zel::ComPtr<_DLumawatch> keep(this);
    events_.Fire(id, args);
}

// --- stored properties -------------------------------------------------------------------------

void Lumawatch::apply(const lumawatch::StoredProperties& p)
{
    p_ = p;
    if (p_.motionInterval <= 0)
        p_.motionInterval = 500;
    // The extent sizes the window (HIMETRIC at 96 dots per inch) until the container moves it.
    if (p_.extentWidth > 0 && p_.extentHeight > 0)
        window().resize(static_cast<int>(p_.extentWidth * 96LL / 2540), static_cast<int>(p_.extentHeight * 96LL / 2540));
    dirty_ = false;
}

zel::HRESULT Lumawatch::InitNew()
{
    apply(lumawatch::StoredProperties{});
    return zel::S_OK;
}

zel::HRESULT Lumawatch::SaveToStream(std::vector<std::uint8_t>& out, bool clearDirty)
{
    out = lumawatch::encode(p_);
    if (clearDirty)
        dirty_ = false;
    return zel::S_OK;
}

zel::HRESULT Lumawatch::LoadFromStream(std::span<const std::uint8_t> bytes)
{
    const auto p = lumawatch::decode(bytes);
    if (!p)
        return zel::E_FAIL;
    apply(*p);
    return zel::S_OK;
}

zel::HRESULT Lumawatch::SaveToPropertyBag(zel::PropertyBag& bag, bool clearDirty)
{
    bag.Write("CaptureFilePath", zel::Variant(p_.captureFilePath));
    bag.Write("ColorThreshold", zel::Variant(p_.colorThreshold));
    bag.Write("DetectionAlgorythm", zel::Variant(p_.detectionAlgorithm));
    bag.Write("DeviceIndex", zel::Variant(p_.deviceIndex));
    bag.Write("DrawMode", zel::Variant(p_.drawMode));
    bag.Write("SpriteEdgeTolerance", zel::Variant(p_.spriteEdgeTolerance));
    bag.Write("MotionEnabled", zel::Variant(p_.motionEnabled));
    bag.Write("MotionFPS", zel::Variant(p_.motionInterval));
    bag.Write("MotionThreshold", zel::Variant(p_.motionThreshold));
    bag.Write("PreviewFrameRate", zel::Variant(p_.previewFrameRate));
    bag.Write("RegionFilePath", zel::Variant(p_.regionFilePath));
    bag.Write("SnapshotFilePath", zel::Variant(p_.snapshotFilePath));
    bag.Write("TrackRegionStats", zel::Variant(p_.trackRegionStats));
    if (clearDirty)
        dirty_ = false;
    return zel::S_OK;
}

zel::HRESULT Lumawatch::LoadFromPropertyBag(const zel::PropertyBag& bag)
{
    lumawatch::StoredProperties p;
    p.extentWidth = p_.extentWidth;
    p.extentHeight = p_.extentHeight;
    try {
        auto text = [&](const char* name, std::string& to) {
            if (auto v = bag.Read(name)) {
                if (v->deref().vt() != zel::VT_BSTR)
                    throw zel::ErrorRecord(13);
                to = v->toString();
            }
        };
        auto i4 = [&](const char* name, std::int32_t& to) {
            if (auto v = bag.Read(name))
                to = v->toI4();
        };
        text("CaptureFilePath", p.captureFilePath);
        i4("ColorThreshold", p.colorThreshold);
        i4("DetectionAlgorythm", p.detectionAlgorithm);
        i4("DeviceIndex", p.deviceIndex);
        i4("DrawMode", p.drawMode);
        i4("SpriteEdgeTolerance", p.spriteEdgeTolerance);
        if (auto v = bag.Read("MotionEnabled"))
            p.motionEnabled = v->toBool();
        i4("MotionFPS", p.motionInterval);
        if (auto v = bag.Read("MotionThreshold"))
            p.motionThreshold = v->toDouble();
        i4("PreviewFrameRate", p.previewFrameRate);
        text("RegionFilePath", p.regionFilePath);
        text("SnapshotFilePath", p.snapshotFilePath);
        if (auto v = bag.Read("TrackRegionStats"))
            p.trackRegionStats = v->toBool();
    } catch (const zel::ErrorRecord&) {
        return zel::DISP_E_TYPEMISMATCH;
    }
    apply(p);
    return zel::S_OK;
}

QWidget* Lumawatch::CreatePropertyPage(QWidget* parent)
{
    auto* page = new QWidget(parent);
    page->setObjectName("LumawatchPropPage");
    const std::string_view caption = lumawatch::loadString(200);
    page->setWindowTitle(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
    auto* text = new QLabel("No custom properties are available for this control.", page);
    text->setObjectName("lblNoProperties");
    text->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(text);
    return page;
}

// --- plain properties --------------------------------------------------------------------------

void Lumawatch::put_DeviceIndex(int v)
{
    if (v < 0 || v >= numVideoDevices_)
        raise(kErrInvalidValue, "DeviceIndex");
    p_.deviceIndex = v;
    modified();
}

void Lumawatch::put_SnapshotFilePath(std::string v) { p_.snapshotFilePath = std::move(v), modified(); }
void Lumawatch::put_CaptureFilePath(std::string v) { p_.captureFilePath = std::move(v), modified(); }
void Lumawatch::put_ColorThreshold(int v) { p_.colorThreshold = v, modified(); }
void Lumawatch::put_RegionFilePath(std::string v) { p_.regionFilePath = std::move(v), modified(); }
void Lumawatch::put_TrackRegionStats(bool v) { p_.trackRegionStats = v, modified(); }
void Lumawatch::put_MotionThreshold(double v) { p_.motionThreshold = v, modified(); }
void Lumawatch::put_DetectionAlgorythm(int v) { p_.detectionAlgorithm = v, modified(); }
void Lumawatch::put_SpriteEdgeTolerance(int v) { p_.spriteEdgeTolerance = v, modified(); }
void Lumawatch::put_MotionEnabled(bool v) { p_.motionEnabled = v, modified(); }

void Lumawatch::put_MotionFPS(int v)
{
    // 1 to 1000 checks per second: below 1 gives no interval, above 1000 an interval of 0.
    if (v < 1 || v > 1000)
        raise(kErrInvalidValue, "MotionFPS");
    p_.motionInterval = 1000 / v;
    modified();
}

void Lumawatch::put_AdaptiveReferenceFrames(int v)
{
    if (v < 1 || v > 20)
        raise(kErrInvalidValue, "AdaptiveReferenceFrames");
    adaptiveFrames_ = v;
}

// --- the stream --------------------------------------------------------------------------------

zel::video::DriverCaps Lumawatch::caps() const
{
    return (connected_ && driver_ && capture_) ? driver_->caps() : zel::video::DriverCaps{};
}

int Lumawatch::get_ImageWidth() { return (connected_ && driver_) ? driver_->imageWidth() : 0; }
int Lumawatch::get_ImageHeight() { return (connected_ && driver_) ? driver_->imageHeight() : 0; }

void Lumawatch::destroyCaptureWindow()
{
    if (driver_)
        driver_->disconnect();
    driver_.reset();
    delete capture_.data();
    capture_ = nullptr;
}

int Lumawatch::ConnectStream()
{
    return guarded("ConnectStream", [&] {
        if (connected_)
            raise(kErrDeviceInUse, "ConnectStream");
        LumawatchWindow& parent = window();
        for (const auto& s : slots_)
            if (s.index == p_.deviceIndex)
                driver_ = zel::video::DriverSlots::open(s);
        capture_ = new CaptureWindow(&parent, driver_.get());
        capture_->setGeometry(0, 0, 160, 120);
        capture_->show();

        g_lastCaptureError = 0;
        if (!driver_)
            g_lastCaptureError = 1;  // no driver in that slot
        else if (!driver_->connect())
            g_lastCaptureError = driver_->lastError() ? driver_->lastError() : 1;
        if (g_lastCaptureError != 0) {
            destroyCaptureWindow();
            raise(kErrDeviceInUse, "ConnectStream");
        }
        g_lastCaptureError = 0;
        if (!driver_->setCaptureFile(""))
            g_lastCaptureError = driver_->lastError() ? driver_->lastError() : 1;
        if (g_lastCaptureError != 0) {
            destroyCaptureWindow();
            raise(kErrCaptureFile, "ConnectStream");
        }
        fitCaptureWindowToImage();
        connected_ = true;
        return 0;
    });
}

int Lumawatch::DisconnectStream()
{
    return guarded("DisconnectStream", [&] {
        if (!connected_)
            return 0;
        if (started_)
            StopStream();
        destroyCaptureWindow();
        connected_ = false;
        return 0;
    });
}

bool Lumawatch::switchStream(bool on)
{
    const zel::video::DriverCaps c = caps();
    if (p_.drawMode == dmOverlay && c.hasOverlay)
        return driver_->setOverlay(on);
    if (on)
        setPreviewRate(p_.previewFrameRate);
    return driver_->setPreview(on);
}

int Lumawatch::StartStream()
{
    return guarded("StartStream", [&] {
        if (started_)
            return 1;
        if (!connected_)
            ConnectStream();
        const bool result = switchStream(true);
        started_ = result;
        capture_->setRunning(started_);
        return result ? 1 : 0;
    });
}

int Lumawatch::StopStream()
{
    if (!started_)
        return 0;
    switchStream(false);
    started_ = false;
    if (capture_)
        capture_->setRunning(false);
    return 0;
}

void Lumawatch::put_DrawMode(int v)
{
    guarded("DrawMode", [&] {
        if (v != dmOverlay && v != dmPreview)
            raise(kErrInvalidValue, "DrawMode");
        p_.drawMode = v;
        if (started_) {
            StopStream();
            StartStream();
        }
        modified();
    });
}

void Lumawatch::put_PreviewFrameRate(int v)
{
    p_.previewFrameRate = v;
    if (started_)
        setPreviewRate(v);
    modified();
}

void Lumawatch::setPreviewRate(int framesPerSecond)
{
    if (!capture_ || !driver_ || framesPerSecond < 1)
        return;  // the driver keeps its rate
    const int ms = static_cast<int>(1000.0 / framesPerSecond);
    driver_->setPreviewRate(ms);
    capture_->setRefresh(ms);
}

void Lumawatch::fitCaptureWindowToImage()
{
    if (!capture_ || !driver_)
        return;
    capture_->resize(driver_->imageWidth(), driver_->imageHeight());
    centerCaptureWindow();
}

void Lumawatch::centerCaptureWindow()
{
    if (!capture_ || !window_)
        return;
    const int x = std::max(0, (window_->width() - capture_->width()) / 2);
    const int y = std::max(0, (window_->height() - capture_->height()) / 2);
    if (capture_->pos() != QPoint(x, y))
        capture_->move(x, y);
}

bool Lumawatch::ShowVideoSourceDlg()
{
    return guarded("ShowVideoSourceDlg", [&] {
        if (!connected_)
            raise(kErrNotConnected, "ShowVideoSourceDlg");
        if (!caps().hasSourceDialog)
            return false;
        driver_->showSourceDialog(window_);
        return true;
    });
}

bool Lumawatch::ShowVideoDisplayDlg()
{
    return guarded("ShowVideoDisplayDlg", [&] {
        if (!connected_)
            raise(kErrNotConnected, "ShowVideoDisplayDlg");
        if (!caps().hasDisplayDialog)
            return false;
        driver_->showDisplayDialog(window_);
        return true;
    });
}

bool Lumawatch::ShowVideoFormatDlg()
{
    return guarded("ShowVideoFormatDlg", [&] {
        if (!connected_)
            raise(kErrNotConnected, "ShowVideoFormatDlg");
        if (!caps().hasFormatDialog)
            return false;
        driver_->showFormatDialog(window_);
        fitCaptureWindowToImage();
        return true;
    });
}

void Lumawatch::TakeSnapshot()
{
    guarded("TakeSnapshot", [&] {
        if (!started_)
            raise(kErrNoStream, "TakeSnapshot");
        if (p_.snapshotFilePath.empty())
            raise(kErrInvalidFile, "TakeSnapshot");
        // The frame goes to a temporary file renamed into place; when it cannot be written
        // the caller learns so and no completion is announced.
        zel::video::Frame frame;
        if (!driver_->grab(frame) || !zel::video::writeBmpFile(p_.snapshotFilePath, frame))
            raise(kErrInvalidFile, "TakeSnapshot");
        fire(DISPID_SnapshotComplete, {});
    });
}

void Lumawatch::TakeCapture() { raise(kErrNotImplemented, "TakeCapture"); }

CaptureWindow* Lumawatch::captureWindow() const { return capture_; }
