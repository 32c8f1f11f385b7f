/*
 * Runs a video control that automation clients drive through a dispatch table and users through
 * mouse and menu. Pictures go from the driver to the capture window, from there through
 * grabCapture to the region document and the object finder, and results leave through fire as
 * events. The stream is connected, then started, and the flags connected_, started_ and
 * monitoring_ record how far it has come. Failures in client calls travel up as numbered errors,
 * while those of painting, ticks, mouse and menu end in userAction, which shows them in a box.
 */
#include "Lumawatch.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <cstring>

#include <new>
#include <optional>
#include <stdexcept>

#include "BmpWriter.h"
#include "LumawatchStrings.h"
#include "LumawatchWindow.h"
#include "RegionDialogs.h"
#include "automation/DispatchBinding.h"
#include "forms/FormsRuntime.h"
#include "forms/UnattendedAnswers.h"

using namespace LUMAWATCHLib;

namespace {

// The driver's last reported error for the whole module: every connection step clears it
// first and reads it afterwards, as the capture window's error callback would have set it.
int g_lastCaptureError = 0;

constexpr const char* kSource = "Lumawatch";
// raise passes this help file along with the error number, which serves a second time as the help
// topic.
constexpr const char* kHelpFile = "Lumawatch.hlp";

}  // namespace

Lumawatch::Lumawatch() : events_(identity(), DIID__DLumawatchEvents)
{
    // The driver list, built once per control: each present slot's description and "|", and
    // one more than the highest present slot as the device count.
    // A failure of it is the fixed number 1000 with the failure's message: memory that ran out
    // as "Out of memory.", as the guard says it.
    try {
        slots_ = zel::video::DriverSlots::discover();
    } catch (const std::bad_alloc&) {
        throw zel::ErrorRecord(1000, kSource, "Out of memory.");
    } catch (const std::exception& e) {
        throw zel::ErrorRecord(1000, kSource, std::string(e.what()).substr(0, 255));
    }
    // The last slot's index wins, so the count relies on discover() giving slots in ascending
    // order. With drivers in slots 0 and 2 the count is 3: index 1 then passes the check in
    // put_DeviceIndex, but ConnectStream finds no driver for it.
    for (const auto& s : slots_) {
        deviceList_ += s.description + "|";
        numVideoDevices_ = s.index + 1;
    }
    timer_ = std::make_unique<MotionTimer>();
    // This callback and the ones below hold a bare pointer to the control, not a counted
    // reference, so they don't keep it alive.
    timer_->onTick = [this] { OnTimer(); };
    auto grab = [this](std::vector<std::uint8_t>& bytes, lumawatch::FrameGeometry& g) { return grabCapture(bytes, g); };
    doc_.grabCapture = grab;
    sprite_.grabCapture = grab;
    // The thresholds are handed over as functions that read p_ when called, so a changed property
    // counts at the document's next read without being copied to it.
    doc_.colorThreshold = [this] { return p_.colorThreshold; };
    doc_.motionThreshold = [this] { return p_.motionThreshold; };
    // A detection stops the timer while the client handles it; the timer then starts anew,
    // with a new warm-up, unless the handler stopped the monitor.
    doc_.onMotionDetected = [this](const std::string& name, double changed, double total) {
        StopMotionTimer();
        try {
            fire(DISPID_MotionDetected, {zel::Variant(name), zel::Variant(changed), zel::Variant(total)});
        } catch (...) {
            if (monitoring_)
                StartMotionTimer();  // a failing handler does not stop the monitor
            throw;
        }
        if (monitoring_)
            StartMotionTimer();
    };
    // Unlike a detection, this event leaves the timer running. If its handler lets further ticks
    // in, inTick_ makes OnTimer return at once.
    doc_.onAfterMotionCheck = [this](const std::string& name, double changed, double total) {
        fire(DISPID_AfterMotionCheck, {zel::Variant(name), zel::Variant(changed), zel::Variant(total)});
    };
}

Lumawatch::~Lumawatch()
{
    // Clients are cut off first, so nothing in the teardown below can call a handler on a control
    // that is going away.
    events_.UnadviseAll();
    if (timer_)
        timer_->stop();
    monitoring_ = false;
    if (capture_ || connected_)
        DisconnectStream();
    // By now the capture window, a child of this one, has been deleted with its driver
    // disconnected first. If a parent widget has already destroyed the control's window, the
    // pointer is null and the delete does nothing.
    delete window_.data();
}

const zel::DispatchTable& Lumawatch::Table()
{
    using B = zel::DispatchBinding;
    using C = Lumawatch;
    // Built on the first call and shared by all instances. A property's get and let entries carry
    // the same id and are told apart by the kind of call; a name with a get entry alone can't be
    // assigned. A new member needs its entry here before GetIDsOfNames and Invoke can reach it.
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
            B::method<&C::InitRegions>("InitRegions", DISPID_InitRegions),
            B::method<&C::ShowRegions>("ShowRegions", DISPID_ShowRegions),
            B::method<&C::AddRegion>("AddRegion", DISPID_AddRegion, {"sName", "nColorThreshold", "nMotionThreshold"}),
            B::method<&C::ClearRegions>("ClearRegions", DISPID_ClearRegions),
            B::method<&C::LoadRegions>("LoadRegions", DISPID_LoadRegions),
            B::method<&C::SaveRegions>("SaveRegions", DISPID_SaveRegions),
            B::method<&C::GetRegionInfo>("GetRegionInfo", DISPID_GetRegionInfo,
                                         {"sRegionName", "nColorThreshold", "nMotionThreshold"}),
            B::method<&C::SelectSprite>("SelectSprite", DISPID_SelectSprite),
            B::method<&C::GetSpriteRect>("GetSpriteRect", DISPID_GetSpriteRect, {"left", "top", "width", "height"}),
            B::method<&C::ShowSprite>("ShowSprite", DISPID_ShowSprite),
            B::get<&C::get_hWnd>("hWnd", DISPID_HWND),
        },
        {DIID__DLumawatch});
    return table;
}

zel::HRESULT Lumawatch::GetIDsOfNames(std::string_view name, zel::DispId* id)
{
    // A missing output pointer is refused before the lookup. An unknown name still writes
    // DISPID_UNKNOWN, so the caller's id isn't left at an old value.
    if (!id)
        return zel::E_POINTER;
    const auto found = Table().idOfName(name);
    *id = found ? *found : zel::DISPID_UNKNOWN;
    return found ? zel::S_OK : zel::DISP_E_UNKNOWNNAME;
}

zel::HRESULT Lumawatch::Invoke(zel::DispId id, zel::DispatchKind kind, std::span<zel::Variant> args,
                               zel::Variant* result, zel::ErrorRecord* error, std::uint32_t* argError)
{
    // Holds a reference for the length of the call: an event handler run from inside may release
    // the client's last one, and the object must outlive the member it is executing.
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
    // One number picks the text from the string table, becomes the error's code and is its help
    // topic. This doesn't return, which is why callers use it as a guard with no return after it.
    throw zel::ErrorRecord(number, kSource, std::string(lumawatch::loadString(number)), kHelpFile, number);
}

// The control's own numbered errors pass unchanged; any other failure becomes an error whose
// number is the low 16 bits of its status (65535 when it has none) and whose text is its
// message, at most 255 characters.
template <class F>
auto Lumawatch::guarded(std::string_view, F&& f) -> decltype(f())
{
    // The handler for ErrorRecord stands first, so an error already numbered by raise or by a
    // nested guarded call keeps its number and text on the way out.
    try {
        return f();
    } catch (const zel::ErrorRecord&) {
        throw;
    } catch (const std::bad_alloc&) {
        // The status 0x8007000E masked with 0xFFFF leaves 14 as the error number.
        throw zel::ErrorRecord(static_cast<std::int32_t>(zel::E_OUTOFMEMORY & 0xFFFF), kSource, "Out of memory.");
    } catch (const std::exception& e) {
        throw zel::ErrorRecord(65535, kSource, std::string(e.what()).substr(0, 255));
    }
}

// Wraps work started by the window or the timer, where no client waits for an error. It runs the
// work through guarded, so what arrives in the handler below is an ErrorRecord, and that is shown
// instead of being thrown on into the event loop.
template <class F>
void Lumawatch::userAction(UserPath path, std::string_view where, F&& f)
{
    const zel::ComPtr<_DLumawatch> keep(this);  // alive while its own dialogs or boxes are open
    // Painting and ticks repeat by themselves, so each has a flag that silences repeats of a
    // failure. Mouse and menu actions get a null pointer here and report every failure, because
    // the user started each one.
    bool* failing = path == UserPath::Paint ? &paintFailing_ : path == UserPath::Timer ? &timerFailing_ : nullptr;
    try {
        guarded(where, std::forward<F>(f));
        // A paint that works again tells its next failure (a tick clears its flag itself, once
        // it has checked rather than warmed up).
        if (path == UserPath::Paint)
            paintFailing_ = false;
    } catch (const zel::ErrorRecord& e) {
        // The old value is read before the flag is set. Of three failing paints in a row, the
        // first finds false and is shown; the second and third find true and return silently.
        const bool told = failing && *failing;
        if (failing)
            *failing = true;
        if (told)
            return;
        // The window is passed as the timer's context object, so Qt drops the queued call if the
        // window is destroyed first, as the destructor does. The error is captured by value
        // because e ends with this handler.
        if (path == UserPath::Paint && window_) {
            // Not from inside the painting: the box opens once the paint event is over.
            QTimer::singleShot(0, window_.data(), [this, e] { showError(e); });
            return;
        }
        showError(e);
    }
}

void Lumawatch::showError(const zel::ErrorRecord& e)
{
    if (showingError_)
        return;  // one box at a time: a failure under an open box is not stacked on it
    // The box runs its own event loop, in which a client may release the control. The reference
    // keeps showingError_ valid for the reset after the box closes.
    const zel::ComPtr<_DLumawatch> keep(this);
    showingError_ = true;
    // A bare number still gives the user something to read: an error 13 without a description is
    // shown as "Error 13."
    const std::string text = e.description().empty() ? "Error " + std::to_string(e.number()) + "." : e.description();
    // Declared outside the if, so that when it is filled it lasts until the box below has
    // returned.
    std::optional<zel::forms::UnattendedAnswers::Reported> reported;  // the box's text is said
    if (zel::forms::windowsInvisible()) {
        zel::forms::reportLine("error " + std::to_string(e.number()) + " in " + kSource + ": " + text);
        reported.emplace();
    }
    zel::forms::messageBox(QString::fromStdString(text), "Lumawatch", 48, window_);
    showingError_ = false;
}

// --- windows -----------------------------------------------------------------------------------

LumawatchWindow& Lumawatch::window()
{
    // The window is made on first need, and made again if a parent widget destroyed the earlier
    // one. All callbacks are set here, so a replacement window is wired like the first.
    if (!window_) {
        window_ = new LumawatchWindow;
        window_->setUserMode(userMode_);
        window_->onKeyPress = [this](short key) {
            if (userMode_)
                fire(DISPID_OnKeyPress, {zel::Variant(key)});
        };
        // The control may have been resized since the last paint, so the running picture is
        // centred again after each one.
        window_->onPainted = [this] {
            if (started_)
                centerCaptureWindow();
        };
        window_->paintContent = [this](QPainter& p, QSize size) { paintContent(p, size); };
        window_->onLeftDown = [this](QPoint at) { onLeftDown(at); };
        window_->onMouseMove = [this](QPoint at) { onMouseMove(at); };
        window_->onLeftUp = [this](QPoint at) { onLeftUp(at); };
        window_->onContextMenu = [this](QPoint local, QPoint global) { onContextMenu(local, global); };
    }
    return *window_;
}

QWidget* Lumawatch::ControlWidget(QWidget* parent)
{
    LumawatchWindow& w = window();
    // Qt hides a widget when it is given a new parent, so one that already sits in the right
    // parent is left alone.
    if (parent && w.parentWidget() != parent)
        w.setParent(parent);
    return &w;
}

void Lumawatch::SetAmbientUserMode(bool userMode)
{
    // The mode is kept here as well as in the window, because fire() tests it and a window made
    // later copies it.
    userMode_ = userMode;
    window().setUserMode(userMode);
}

// Clearing the top bit keeps the handle non-negative in the 32-bit integer that the property
// returns.
int Lumawatch::get_hWnd() { return static_cast<int>(window().winId() & 0x7FFFFFFF); }

void Lumawatch::fire(zel::DispId id, std::vector<zel::Variant> args)
{
    // At design time events are dropped here, at the one place they all pass through, so callers
    // needn't test the mode themselves.
    if (!userMode_)
        return;
    // A handler may release the last reference to the control, and events_ is a part of it that is
    // still in use during the call.
    const zel::ComPtr<_DLumawatch> keep(this);
    events_.Fire(id, args);
}

// --- stored properties -------------------------------------------------------------------------

void Lumawatch::apply(const lumawatch::StoredProperties& p)
{
    // Shared end of InitNew and both loaders: it replaces all stored properties at once but
    // neither connects the stream nor starts the timer. A width of 8467 HIMETRIC becomes 8467 * 96
    // / 2540 = 320 pixels; the product is taken in 64 bits so that a large stored extent can't
    // overflow.
    p_ = p;
    // The timer needs a positive interval, and stored data can hold zero or less, which
    // put_MotionFPS would have refused.
    if (p_.motionInterval <= 0)
        p_.motionInterval = 500;
    // The extent sizes the window (HIMETRIC at 96 dots per inch) until the container moves it.
    if (p_.extentWidth > 0 && p_.extentHeight > 0)
        window().resize(static_cast<int>(p_.extentWidth * 96LL / 2540), static_cast<int>(p_.extentHeight * 96LL / 2540));
    // Cleared last: the properties now equal what was loaded or the defaults, so there is nothing
    // to save yet.
    dirty_ = false;
}

zel::HRESULT Lumawatch::InitNew()
{
    apply(lumawatch::StoredProperties{});
    return zel::S_OK;
}

zel::HRESULT Lumawatch::SaveToStream(std::vector<std::uint8_t>& out, bool clearDirty)
{
    // The buffer is replaced, not appended to. With clearDirty false, as for a copy saved
    // elsewhere, the control still counts as changed.
    out = lumawatch::encode(p_);
    if (clearDirty)
        dirty_ = false;
    return zel::S_OK;
}

zel::HRESULT Lumawatch::LoadFromStream(std::span<const std::uint8_t> bytes)
{
    // Decoding finishes before anything is applied, so bytes that can't be decoded leave the
    // present properties untouched.
    const auto p = lumawatch::decode(bytes);
    if (!p)
        return zel::E_FAIL;
    apply(*p);
    return zel::S_OK;
}

// The names written here must match those in LoadFromPropertyBag letter for letter, including the
// spelling of DetectionAlgorythm. The extent isn't written, and the loader keeps the current one
// instead.
zel::HRESULT Lumawatch::SaveToPropertyBag(zel::PropertyBag& bag, bool clearDirty)
{
    bag.Write("CaptureFilePath", zel::Variant(p_.captureFilePath));
    bag.Write("ColorThreshold", zel::Variant(p_.colorThreshold));
    bag.Write("DetectionAlgorythm", zel::Variant(p_.detectionAlgorithm));
    bag.Write("DeviceIndex", zel::Variant(p_.deviceIndex));
    bag.Write("DrawMode", zel::Variant(p_.drawMode));
    bag.Write("SpriteEdgeTolerance", zel::Variant(p_.spriteEdgeTolerance));
    bag.Write("MotionEnabled", zel::Variant(p_.motionEnabled));
    // Despite its name, this entry holds the interval in milliseconds, not the rate: after
    // put_MotionFPS(4) the bag holds 250. The loader reads it back the same way.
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
    // Values gather in a fresh set of defaults, so a property missing from the bag takes its
    // default, and a bad one further down leaves p_ unchanged.
    lumawatch::StoredProperties p;
    p.extentWidth = p_.extentWidth;
    p.extentHeight = p_.extentHeight;
    try {
        // Text entries must really be strings: a number is refused with error 13 rather than
        // turned into text. The numeric and boolean entries below go through the variant's own
        // conversions instead.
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
        // Whatever error a conversion raised, the container sees just this status; the number 13
        // thrown above goes no further.
        return zel::DISP_E_TYPEMISMATCH;
    }
    apply(p);
    return zel::S_OK;
}

QWidget* Lumawatch::CreatePropertyPage(QWidget* parent)
{
    // The parent widget, when there is one, owns the page and deletes it; without a parent that is
    // left to the caller. The label and the layout belong to the page.
    auto* page = new QWidget(parent);
    page->setObjectName("LumawatchPropPage");
    const std::string_view caption = lumawatch::loadString(200);
    // The length is passed explicitly because a string_view need not end in a zero byte.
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
    // Valid indexes run from 0 to one below the device count. A connected stream keeps its driver;
    // the new index is used by the next ConnectStream.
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
// OnTimer copies the algorithm and the statistics switch into the document on every tick, so a
// change made while the monitor runs applies from the next tick.
void Lumawatch::put_DetectionAlgorythm(int v) { p_.detectionAlgorithm = v, modified(); }
// Handed to the finder just before it picks or tracks, so a new tolerance counts from the next
// click or GetSpriteRect call.
void Lumawatch::put_SpriteEdgeTolerance(int v) { p_.spriteEdgeTolerance = v, modified(); }

void Lumawatch::put_MotionEnabled(bool v)
{
    // Passing true keeps MotionMonitorChanged from firing when a client sets the property itself.
    // The monitor's own methods update p_.motionEnabled, and both return early if the monitor is
    // already in the wanted state.
    guarded("MotionEnabled", [&] {
        if (v)
            StartMotionMonitor(true);
        else
            StopMotionMonitor(true);
        modified();
    });
}

void Lumawatch::put_MotionFPS(int v)
{
    // 1 to 1000 checks per second: below 1 gives no interval, above 1000 an interval of 0.
    if (v < 1 || v > 1000)
        raise(kErrInvalidValue, "MotionFPS");
    // Whole-number division: 30 checks per second give 33 ms, and 1000 give 1 ms. A timer that is
    // already running keeps its old interval until StartMotionTimer runs again.
    p_.motionInterval = 1000 / v;
    modified();
}

void Lumawatch::put_AdaptiveReferenceFrames(int v)
{
    if (v < 1 || v > 20)
        raise(kErrInvalidValue, "AdaptiveReferenceFrames");
    // The count lives in the document, not in p_, so neither the stream nor the property bag
    // carries it.
    doc_.SetAdaptiveFrames(v);
    modified();
}

// --- the stream --------------------------------------------------------------------------------

zel::video::DriverCaps Lumawatch::caps() const
{
    // Without a complete connection the caller gets default capabilities rather than an error, so
    // it can test a flag without first checking for a driver.
    return (connected_ && driver_ && capture_) ? driver_->caps() : zel::video::DriverCaps{};
}

int Lumawatch::get_ImageWidth() { return (connected_ && driver_) ? driver_->imageWidth() : 0; }
int Lumawatch::get_ImageHeight() { return (connected_ && driver_) ? driver_->imageHeight() : 0; }

void Lumawatch::destroyCaptureWindow()
{
    // Works from any stage of a half-made connection, since either the driver or the window may be
    // missing. The driver is disconnected while it still exists. connected_ isn't touched; callers
    // that had set it must clear it.
    if (driver_)
        driver_->disconnect();
    driver_.reset();
    delete capture_.data();
    capture_ = nullptr;
}

// Success is the return value 0, and failure is an error. Each failing step first takes down what
// the earlier ones built, so a later attempt starts from nothing.
int Lumawatch::ConnectStream()
{
    return guarded("ConnectStream", [&] {
        if (connected_)
            raise(kErrDeviceInUse, "ConnectStream");
        LumawatchWindow& parent = window();
        // The slots are searched by their index field, not by position in the list, because the
        // numbering can have gaps. If none matches, driver_ stays null and the check below turns
        // that into an error.
        for (const auto& s : slots_)
            if (s.index == p_.deviceIndex)
                driver_ = zel::video::DriverSlots::open(s);
        capture_ = new CaptureWindow(&parent, driver_.get());
        // A provisional size: fitCaptureWindowToImage sets the real one once the driver is
        // connected and knows its image size.
        capture_->setGeometry(0, 0, 160, 120);
        capture_->show();

        g_lastCaptureError = 0;
        try {
            // When a driver fails without giving a code, 1 stands in for it, so that a failure
            // can't pass the test for zero below.
            if (!driver_)
                g_lastCaptureError = 1;  // no driver in that slot
            else if (!driver_->connect())
                g_lastCaptureError = driver_->lastError() ? driver_->lastError() : 1;
        } catch (...) {
            destroyCaptureWindow();  // an unexpected failure leaves no window behind either
            throw;
        }
        if (g_lastCaptureError != 0) {
            destroyCaptureWindow();
            raise(kErrDeviceInUse, "ConnectStream");
        }
        g_lastCaptureError = 0;
        // This second step has its own error number, so a client can tell a capture file failure
        // from a device that wouldn't connect.
        if (!driver_->setCaptureFile(""))
            g_lastCaptureError = driver_->lastError() ? driver_->lastError() : 1;
        if (g_lastCaptureError != 0) {
            destroyCaptureWindow();
            raise(kErrCaptureFile, "ConnectStream");
        }
        fitCaptureWindowToImage();
        // Set after the last step that can fail, so that while connected_ is true both the driver
        // and the capture window have been made.
        connected_ = true;
        return 0;
    });
}

int Lumawatch::DisconnectStream()
{
    return guarded("DisconnectStream", [&] {
        if (!connected_)
            return 0;
        // The stream is stopped before the driver goes, because switchStream still calls into it.
        if (started_)
            StopStream();
        destroyCaptureWindow();
        connected_ = false;
        return 0;
    });
}

bool Lumawatch::switchStream(bool on)
{
    // Overlay needs both the chosen mode and a driver that offers it; any other combination falls
    // back to preview. The preview rate is sent just before preview is switched on, as it has no
    // use when switching off.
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
        // A stream that already runs returns 1 here, before the display flags below are touched,
        // so a regions view or frozen frame isn't reset by the call.
        if (started_)
            return 1;
        // Both still pictures are turned off to make room for live video. Callers that want one
        // shown must therefore set its flag after StartStream, as SelectSprite and GetSpriteRect
        // do.
        doc_.m_bShowRegions = false;
        sprite_.m_bShowFrame = false;
        repaint();
        if (!connected_)
            ConnectStream();
        // If the driver refuses, the connection stays open but started_ is false and the result is
        // 0. A failed connection, by contrast, leaves through the error thrown by ConnectStream.
        const bool result = switchStream(true);
        started_ = result;
        capture_->setRunning(started_);
        return result ? 1 : 0;
    });
}

int Lumawatch::StopStream()
{
    // Stopping twice is harmless. The connection stays open, so the next StartStream needn't
    // connect again; DisconnectStream is what gives up the driver.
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
        // Checked before anything is stored, so a refused value disturbs neither the mode nor a
        // running stream.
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
    // Any number is stored. A value below 1 has no effect on the driver, because setPreviewRate
    // returns early for it.
    p_.previewFrameRate = v;
    if (started_)
        setPreviewRate(v);
    modified();
}

void Lumawatch::setPreviewRate(int framesPerSecond)
{
    if (!capture_ || !driver_ || framesPerSecond < 1)
        return;  // the driver keeps its rate
    // A rate becomes the time between frames, cut to whole milliseconds: 30 frames per second give
    // 33. The driver and the window's refresh get the same value so that they keep in step.
    const int ms = static_cast<int>(1000.0 / framesPerSecond);
    driver_->setPreviewRate(ms);
    capture_->setRefresh(ms);
}

void Lumawatch::fitCaptureWindowToImage()
{
    if (!capture_ || !driver_)
        return;
    // Asks the driver directly rather than get_ImageWidth, which would still answer 0 here, since
    // ConnectStream calls this before it sets connected_.
    capture_->resize(driver_->imageWidth(), driver_->imageHeight());
    centerCaptureWindow();
}

void Lumawatch::centerCaptureWindow()
{
    if (!capture_ || !window_)
        return;
    // Half the spare room goes on each side: a 320-pixel picture in a 640-pixel control starts at
    // 160. For a picture larger than the control the result would be negative, so it is held at 0
    // and the top-left part shows.
    const int x = std::max(0, (window_->width() - capture_->width()) / 2);
    const int y = std::max(0, (window_->height() - capture_->height()) / 2);
    // This runs after every paint of a started stream. Moving the window without need could cause
    // another paint and so keep the cycle going.
    if (capture_->pos() != QPoint(x, y))
        capture_->move(x, y);
}

bool Lumawatch::ShowVideoSourceDlg()
{
    return guarded("ShowVideoSourceDlg", [&] {
        if (!connected_)
            raise(kErrNotConnected, "ShowVideoSourceDlg");
        // A missing connection is an error, but a driver without this dialog is an ordinary answer
        // of false. The other two dialog methods make the same distinction.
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
        // The dialog may have changed the image size, so the window is fitted again. The next
        // motion tick then sees a new geometry and restarts its warm-up.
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
        // the caller learns why and no completion is announced.
        zel::video::Frame frame;
        // The picture comes straight from the driver, not from the capture window as in
        // grabCapture, so the window's state plays no part in it.
        if (!driver_->grab(frame))
            raise(kErrInvalidFile, "TakeSnapshot");
        if (const auto written = zel::video::writeBmpFile(p_.snapshotFilePath, frame); !written.ok())
            // 7105 with its text, then the writer's whole message, which names the reason ("...
            // '/x/snap.bmp' cannot be written: it is marked immutable, so it cannot be replaced.";
            // the system's words where the system refused a step, a full disk).
            throw zel::ErrorRecord(kErrInvalidFile, kSource,
                                   std::string(lumawatch::loadString(kErrInvalidFile)) + " " +
                                       written.message(p_.snapshotFilePath),
                                   kHelpFile, kErrInvalidFile);
        fire(DISPID_SnapshotComplete, {});
    });
}

void Lumawatch::TakeCapture() { raise(kErrNotImplemented, "TakeCapture"); }

CaptureWindow* Lumawatch::captureWindow() const { return capture_; }

void Lumawatch::repaint()
{
    // update() queues a paint instead of painting at once, and Qt merges several requests. It can
    // therefore be called from inside any handler, after the state to be shown has been set.
    if (window_)
        window_->update();
}

// --- the motion monitor ------------------------------------------------------------------------

// The capture window's picture as 32-bit B,G,R,X rows (false without a capture window).
bool Lumawatch::grabCapture(std::vector<std::uint8_t>& bytes, lumawatch::FrameGeometry& g)
{
    // An empty window counts as no picture, so callers get false before the output buffer or
    // geometry is changed.
    if (!capture_ || capture_->width() <= 0 || capture_->height() <= 0)
        return false;
    const QImage img = capture_->rendered();
    // The size comes from the image itself, so the geometry matches the rows copied below. At four
    // bytes a pixel, 320 by 240 gives rows of 1280 bytes and 307200 bytes in all.
    g = lumawatch::FrameGeometry::bgrx(img.width(), img.height());
    bytes.resize(g.bytes());
    // Rows are copied one by one because QImage decides its own spacing between scan lines, while
    // the buffer must follow the geometry's bytesPerRow.
    for (int y = 0; y < img.height(); ++y)
        std::memcpy(&bytes[static_cast<std::size_t>(y) * g.bytesPerRow], img.constScanLine(y),
                    static_cast<std::size_t>(g.bytesPerRow));
    return true;
}

void Lumawatch::StartMotionMonitor(bool silent)
{
    if (monitoring_)
        return;
    // If no stream could be started, the ticks still come, but OnTimer finds no picture and does
    // nothing until a capture window exists.
    try {
        StartStream();  // its result and errors do not keep the monitor from starting
    } catch (const zel::ErrorRecord&) {
    }
    doc_.m_nWarmUp = 0;
    frames_[0].clear();
    frames_[1].clear();
    // An empty geometry can't equal that of a real picture, so the first tick is treated as a size
    // change and fills both buffers.
    frameGeometry_ = {};
    frameIndex_ = 0;
    StartMotionTimer();
    monitoring_ = true;
    p_.motionEnabled = true;
    if (!silent)
        fire(DISPID_MotionMonitorChanged, {zel::Variant(1)});
}

void Lumawatch::StopMotionMonitor(bool silent)
{
    // Stopping a stopped monitor fires no event, which lets InitRegions, ShowRegions and
    // SelectSprite call this without checking first.
    if (!monitoring_)
        return;
    StopMotionTimer();
    doc_.m_nWarmUp = 0;
    frames_[0] = {};
    frames_[1] = {};
    monitoring_ = false;
    p_.motionEnabled = false;
    if (!silent)
        fire(DISPID_MotionMonitorChanged, {zel::Variant(0)});
}

void Lumawatch::StartMotionTimer()
{
    // Every start, including the one after a detection, begins a new warm-up. The interval is read
    // here too, which is when a changed MotionFPS takes effect.
    doc_.m_nWarmUp = 0;
    timer_->start(p_.motionInterval);
}

void Lumawatch::StopMotionTimer() { timer_->stop(); }

// One tick: this tick's picture of the capture window goes into one buffer, the previous
// tick's is in the other, and the document compares them. A tick never runs inside another
// tick's event handler. Without a capture window there is nothing to compare.
void Lumawatch::OnTimer()
{
    if (inTick_ || !monitoring_)
        return;
    inTick_ = true;
    // The destructor clears the flag on every way out, whether by early return, normal end or
    // exception. A flag left set would make every later tick return at the top.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{inTick_};
    userAction(UserPath::Timer, "OnTimer", [&] {
        lumawatch::FrameGeometry g;
        // The newest picture overwrites the older of the two buffers. If there is none,
        // frameIndex_ stays put and the next tick tries the same buffer.
        if (!grabCapture(frames_[frameIndex_], g))
            return;
        if (!(g == frameGeometry_)) {
            // A new size (a format change): both buffers follow it and the warm-up starts over.
            frameGeometry_ = g;
            // The other buffer still has the old size, or is empty on the first tick. Copying the
            // new picture into it means both match g, and the first comparison is of a picture
            // with itself.
            frames_[1 - frameIndex_] = frames_[frameIndex_];
            doc_.m_nWarmUp = 0;
        }
        doc_.m_nAlgorithm = p_.detectionAlgorithm;
        doc_.m_bTrackStats = p_.trackRegionStats;
        const zel::ComPtr<_DLumawatch> keep(this);
        // Read before ProcessFrame, because a detection inside it restarts the timer and sets the
        // counter back to 0, which would make a real check look like a warm-up.
        const bool checks = doc_.m_nWarmUp >= 5;  // not a warm-up tick
        // The buffers go in as 0 and 1 on every tick, so the newest picture is the first argument
        // on one tick and the second on the next.
        doc_.ProcessFrame(frames_[0].data(), frames_[1].data(), g);
        // Swaps the roles of the buffers: 0 becomes 1 and 1 becomes 0. An exception above skips
        // this, so the next tick overwrites the picture that failed.
        frameIndex_ = 1 - frameIndex_;
        if (checks)
            timerFailing_ = false;  // a failure after a good check is told again
    });
}

// --- regions -----------------------------------------------------------------------------------

void Lumawatch::InitRegions()
{
    guarded("InitRegions", [&] {
        // The monitor is stopped first, with its event, because the stream it watches is given up
        // at the end of this method.
        StopMotionMonitor(false);
        // StartStream clears the regions view and provides the capture window that grabCapture
        // reads. The document's call must therefore come after this and before DisconnectStream.
        StartStream();
        doc_.InitRegions();
        DisconnectStream();
        repaint();
    });
}

void Lumawatch::ShowRegions()
{
    guarded("ShowRegions", [&] {
        StopMotionMonitor(false);
        StartStream();
        doc_.ShowRegions();
        // Removing the capture window also uncovers the control's own surface, where paintContent
        // draws the reference picture and outlines.
        DisconnectStream();
        repaint();
    });
}

void Lumawatch::AddRegion(std::string sName, int nColorThreshold, double nMotionThreshold)
{
    guarded("AddRegion", [&] { doc_.AddRegion(sName, nColorThreshold, nMotionThreshold); });
}

void Lumawatch::ClearRegions()
{
    guarded("ClearRegions", [&] {
        // This empties the document in memory. The region file stays as it is until the regions
        // are saved.
        doc_.DeleteContents();
        repaint();
    });
}

// Failures to read are shown in a box and returned as false, not raised, so LoadRegions and the
// menu command behave alike.
bool Lumawatch::openDocument(const std::string& path)
{
    // Only a regular file of a region file's size is read (a folder, a device or a FIFO is
    // refused at once); every refusal leaves the regions as they are.
    lumawatch::RegionFileLoad load = lumawatch::loadRegionFile(path, lumawatch::kMaxRegionFileBytes);
    switch (load.read) {
    case lumawatch::FileRead::Read:
        break;
    case lumawatch::FileRead::TooLarge:
        // Shifting right by 20 divides by 1048576, which turns the limit from bytes into megabytes
        // for the message.
        zel::forms::messageBox(QString("The detection region file \"%1\" cannot be read: it is larger than %2 MB.")
                                   .arg(QString::fromStdString(path))
                                   .arg(lumawatch::kMaxRegionFileBytes >> 20),
                               "Lumawatch", 48, window_);
        return false;
    case lumawatch::FileRead::Failed:
        zel::forms::messageBox(QString("The detection region file \"%1\" cannot be read.").arg(QString::fromStdString(path)),
                               "Lumawatch", 48, window_);
        return false;
    case lumawatch::FileRead::NotAFile:
        zel::forms::messageBox(QString("Failed to open the detection region file \"%1\".").arg(QString::fromStdString(path)),
                               "Lumawatch", 48, window_);
        return false;
    }
    // The bytes were read but don't form a valid region file. Unlike the refusals above, this
    // drops the current regions, and it keeps the geometry and adaptive frame count if at least
    // the header could be understood.
    if (!load.file) {
        doc_.DeleteContents();
        if (load.header) {
            doc_.m_bmReference = load.header->geometry;
            doc_.m_nAdaptiveFrames = load.header->adaptiveFrames;
        }
        zel::forms::messageBox(QString("The detection region file \"%1\" cannot be read: %2.")
                                   .arg(QString::fromStdString(path), QString::fromStdString(load.why)),
                               "Lumawatch", 48, window_);
        return false;
    }
    // A file of zero length counts as a valid document without regions, so this succeeds.
    if (load.size == 0) {
        doc_.DeleteContents();
        return true;
    }
    doc_.Adopt(std::move(*load.file));
    return true;
}

bool Lumawatch::saveDocument(const std::string& path)
{
    // The whole file is built in memory before the disk is touched. Reference geometry and
    // adaptive frame count are written with the regions; they are the two values openDocument can
    // recover from a header.
    const auto bytes = lumawatch::encodeRegionFile(doc_.m_bmReference, doc_.m_nAdaptiveFrames, doc_.m_lstRegions);
    if (const auto written = lumawatch::writeFileReplacing(path, bytes); !written.ok()) {
        zel::forms::messageBox(QString("Failed to save the detection region file \"%1\": %2.")
                                   .arg(QString::fromStdString(path), QString::fromStdString(written.reason())),
                               "Lumawatch", 48, window_);
        return false;
    }
    return true;
}

bool Lumawatch::LoadRegions()
{
    return guarded("LoadRegions", [&] { return openDocument(p_.regionFilePath); });
}

bool Lumawatch::SaveRegions()
{
    return guarded("SaveRegions", [&] { return saveDocument(p_.regionFilePath); });
}

void Lumawatch::GetRegionInfo(std::string sRegionName, int& nColorThreshold, double& nMotionThreshold)
{
    // An unknown name isn't an error: both arguments keep what the caller put in them, so a client
    // can preset values to recognise that case.
    if (const auto* r = doc_.FindRegion(sRegionName)) {
        nColorThreshold = r->m_nRegionColorThreshold;
        nMotionThreshold = r->m_dRegionMotionThreshold;
    }
}

// --- painting, mouse and the context menu ------------------------------------------------------

void Lumawatch::paintContent(QPainter& p, QSize size)
{
    userAction(UserPath::Paint, "OnDraw", [&] {
        // The region document: black, with the reference picture and the outlines while the
        // regions view or a drawing is on.
        p.fillRect(QRect(QPoint(0, 0), size), Qt::black);
        const lumawatch::FrameGeometry& rg = doc_.m_referenceGeometry;
        // Worked out again on each paint because the control may have been resized; the picture
        // and the outlines below share this offset.
        placeReference(size);
        if ((doc_.m_bDrawing || doc_.m_bShowRegions) && rg.hasColourBytes() && doc_.m_reference.size() >= rg.bytes()) {
            // QImage uses the document's bytes in place without copying them, which is why the
            // condition above first makes sure the buffer holds as many bytes as the geometry
            // calls for.
            const QImage ref(doc_.m_reference.data(), rg.width, rg.height, rg.bytesPerRow, QImage::Format_RGB32);
            p.drawImage(QPoint(doc_.m_ptOffset.x, doc_.m_ptOffset.y), ref);
        }
        if (doc_.m_bDrawing || doc_.m_bShowRegions) {
            p.setPen(QPen(QColor(0, 0, 255), 1));
            // Points are kept relative to the reference picture, so the offset is added when
            // drawing: point (10, 20) with offset (40, 30) appears at (50, 50).
            for (const auto& r : doc_.m_lstRegions) {
                const auto& pts = r->m_arrPoints;
                if (pts.empty())
                    continue;
                QPolygon poly;
                for (const auto& pt : pts)
                    poly << QPoint(pt.x + doc_.m_ptOffset.x, pt.y + doc_.m_ptOffset.y);
                // drawPolygon joins the last point to the first, so a region still being drawn
                // already shows as a closed outline. No brush is set, so the picture stays visible
                // inside.
                p.drawPolygon(poly);
            }
        }
        // The finder's frozen frame over it.
        if (sprite_.m_bShowFrame) {
            // Covers whatever the regions view has just painted, so the frozen frame wins when
            // both flags are set.
            p.fillRect(QRect(QPoint(0, 0), size), Qt::black);
            const lumawatch::FrameGeometry& fg = sprite_.m_bmFrozen;
            const lumawatch::Point at = sprite_.PlaceIn(size.width(), size.height());
            if (fg.hasColourBytes() && sprite_.m_pBits.size() >= fg.bytes()) {
                const QImage img(sprite_.m_pBits.data(), fg.width, fg.height, fg.bytesPerRow, QImage::Format_RGB32);
                p.drawImage(QPoint(at.x, at.y), img);
            }
            const lumawatch::Rect& r = sprite_.m_rcSprite;
            if (sprite_.m_bShowBox && r.right > r.left && r.bottom > r.top) {
                // The right and bottom edges are exclusive. With left 10, right 30 and no offset
                // the width is 20, and box.right() is 29, so the white line falls on the last
                // column inside the rectangle.
                const QRect box(r.left + at.x, r.top + at.y, r.right - r.left, r.bottom - r.top);
                p.fillRect(QRect(box.left(), box.top(), box.width(), 1), Qt::white);
                p.fillRect(QRect(box.left(), box.bottom(), box.width(), 1), Qt::white);
                p.fillRect(QRect(box.left(), box.top(), 1, box.height()), Qt::white);
                p.fillRect(QRect(box.right(), box.top(), 1, box.height()), Qt::white);
            }
        }
    });
}

// Where the reference picture lies in a control of `size`: centred, at the top-left corner
// when larger.
void Lumawatch::placeReference(QSize size)
{
    const lumawatch::FrameGeometry& rg = doc_.m_referenceGeometry;
    // A 320-pixel picture in a 400-pixel control gets an offset of 40. The mouse and menu handlers
    // call this before they pass a position to the document, so that the offset fits the control's
    // present size.
    doc_.m_ptOffset = {std::max((size.width() - rg.width) / 2, 0), std::max((size.height() - rg.height) / 2, 0)};
}

void Lumawatch::onLeftDown(QPoint at)
{
    userAction(UserPath::Mouse, "OnLButtonDown", [&] {
        placeReference(window().size());
        // Drawing takes precedence: while it is on, a click adds a point and doesn't reach the
        // finder. mouseCaptured_ marks the stroke as begun, and the move and release handlers
        // ignore the mouse without it.
        if (doc_.m_bDrawing) {
            doc_.AddPoint(at.x(), at.y());
            mouseCaptured_ = true;
            lastMouse_ = at;
            return;
        }
        if (selectingSprite_) {
            if (window_)
                sprite_.PlaceIn(window_->width(), window_->height());
            sprite_.m_nEdgeTolerance = p_.spriteEdgeTolerance;
            // Selection ends when PickAt accepts the position. After a refused click it stays on,
            // so the user can simply click again.
            if (sprite_.PickAt(at.x(), at.y()))
                selectingSprite_ = false;
            repaint();
        }
    });
}

void Lumawatch::onMouseMove(QPoint at)
{
    userAction(UserPath::Mouse, "OnMouseMove", [&] {
        if (!mouseCaptured_ || !doc_.m_bDrawing)
            return;
        placeReference(window().size());
        doc_.AddPoint(at.x(), at.y());
        lastMouse_ = at;
        repaint();  // the outline grows on screen with every point
    });
}

void Lumawatch::onLeftUp(QPoint at)
{
    userAction(UserPath::Mouse, "OnLButtonUp", [&] {
        if (!mouseCaptured_)
            return;
        placeReference(window().size());
        // Drawing may have been switched off since the button went down, so the region is closed
        // just when it is still on. The stroke itself ends in either case.
        if (doc_.m_bDrawing)
            doc_.EndRegion(at.x(), at.y());
        mouseCaptured_ = false;
        repaint();
    });
}

lumawatch::CDetectionRegion* Lumawatch::menuRegion() const
{
    // menuRegion_ is a plain pointer that doesn't own its region. It is compared with the regions
    // still in the list, without being followed, and null is returned if the region has since been
    // deleted.
    for (const auto& r : doc_.m_lstRegions)
        if (r.get() == menuRegion_)
            return menuRegion_;
    return nullptr;
}

QMenu* Lumawatch::buildContextMenu(QWidget* owner)
{
    auto* menu = new QMenu(owner);
    menu->setObjectName("LumawatchRegionMenu");
    // Three conditions govern the items: the regions view is on, the click hit a region in that
    // view, or the view is on and a region file is named. Show Regions is the one item offered
    // while the view is off.
    const bool view = doc_.m_bShowRegions;
    const bool onRegion = view && menuRegion() != nullptr;
    // Loading and saving use the stored path without asking for one, so they are disabled while it
    // is empty.
    const bool file = view && !p_.regionFilePath.empty();
    auto item = [&](int id, const char* text, bool enabled) {
        QAction* a = menu->addAction(text);
        // The command id travels in the action's data, from which onContextMenu reads it back once
        // the menu closes.
        a->setData(id);
        a->setEnabled(enabled);
    };
    item(ID_ADD_REGION, "&Add Region", view);
    item(ID_DELETE_REGION, "&Delete Region", onRegion);
    item(ID_CLEAR_REGIONS, "&Clear All Regions", view);
    menu->addSeparator();
    item(ID_LOAD_REGIONS, "&Load Regions", file);
    item(ID_SAVE_REGIONS, "&Save Regions", file);
    menu->addSeparator();
    item(ID_REGION_STATISTICS, "Region S&tatistics", onRegion);
    menu->addSeparator();
    item(ID_REGION_PROPERTIES, "Region &Properties", onRegion);
    menu->addSeparator();
    item(ID_SHOW_REGIONS, "Show &Regions", !view);
    item(ID_SHOW_VIDEO, "Show &Video", view);
    item(ID_DETECT_MOTION, "Detect &Motion", view);
    return menu;
}

void Lumawatch::onContextMenu(QPoint local, QPoint global)
{
    userAction(UserPath::Menu, "OnContextMenu", [&] {
        placeReference(window().size());
        // Found before the menu is built, because buildContextMenu enables the region items
        // according to it.
        menuRegion_ = doc_.RegionAt(local.x(), local.y());
        // The menu belongs to the window and goes with it if the window is destroyed while the
        // menu is open. The guarded pointer is then null and the delete below does nothing.
        QPointer<QMenu> menu = buildContextMenu(window_);
        QAction* chosen = menu->exec(global);
        // The id is copied out before the menu is deleted, since the chosen action belongs to the
        // menu. Zero means the menu was closed without a choice.
        const int id = chosen ? chosen->data().toInt() : 0;
        delete menu.data();
        if (id)
            OnCommand(id);
    });
}

void Lumawatch::OnCommand(int id)
{
    // Runs inside the userAction of onContextMenu, so an error thrown by any of these commands is
    // shown to the user.
    switch (id) {
    case ID_ADD_REGION: {
        CRegionPropDlg dlg(window_);
        if (dlg.exec() == QDialog::Accepted)
            doc_.AddRegion(dlg.m_strName.toStdString(), dlg.m_nColorThreshold, dlg.m_dMotionThreshold);
        break;
    }
    case ID_DELETE_REGION:
        if (auto* r = menuRegion()) {
            // The name is passed as a copy: deleting the region destroys its own string, which
            // must not still be in use as the search key.
            doc_.DeleteRegion(std::string(r->m_strName));
            repaint();
        }
        break;
    case ID_CLEAR_REGIONS:
        doc_.DeleteContents();
        repaint();
        break;
    case ID_REGION_PROPERTIES:
        if (auto* r = menuRegion()) {
            CRegionPropDlg dlg(window_);
            // The dialog works on copies of the values, so Cancel leaves the region as it was.
            dlg.m_strName = QString::fromStdString(r->m_strName);
            dlg.m_nColorThreshold = r->m_nRegionColorThreshold;
            dlg.m_dMotionThreshold = r->m_dRegionMotionThreshold;
            // The region may go while the dialog is open (a handler of a motion event).
            if (dlg.exec() == QDialog::Accepted && (r = menuRegion())) {
                r->m_strName = dlg.m_strName.toStdString();
                r->m_nRegionColorThreshold = dlg.m_nColorThreshold;
                r->m_dRegionMotionThreshold = dlg.m_dMotionThreshold;
            }
        }
        break;
    case ID_LOAD_REGIONS:
        // The result isn't needed, because openDocument has already told the user of a failure.
        // The repaint follows in either case, as some failures clear the regions.
        openDocument(p_.regionFilePath);
        repaint();
        break;
    case ID_SAVE_REGIONS:
        saveDocument(p_.regionFilePath);
        break;
    case ID_REGION_STATISTICS:
        if (auto* r = menuRegion()) {
            CRegionStatsDlg dlg(window_, QString::fromStdString(r->m_strName), r->m_dSumRatio, r->m_dMaxRatio,
                                r->m_dSamples);
            // The region is looked up again after the dialog closes, as for the properties. Sum,
            // maximum and sample count go to zero together so that they keep describing the same
            // set of samples.
            if (dlg.exec() == CRegionStatsDlg::kReset && (r = menuRegion()))
                r->m_dSumRatio = r->m_dMaxRatio = r->m_dSamples = 0.0;
        }
        break;
    case ID_SHOW_REGIONS:
        ShowRegions();
        break;
    case ID_SHOW_VIDEO:
        // Nothing more is needed to leave the regions view: StartStream clears m_bShowRegions
        // itself.
        StartStream();
        break;
    case ID_DETECT_MOTION:
        // The user, not the client, starts the monitor here, so the client is told with
        // MotionMonitorChanged.
        StartMotionMonitor(false);
        break;
    default:
        break;
    }
}

// --- the object finder -------------------------------------------------------------------------

void Lumawatch::SelectSprite()
{
    guarded("SelectSprite", [&] {
        StopMotionMonitor(false);
        StartStream();
        // The frame must be taken while the stream is connected, and its flag set afterwards,
        // because StartStream clears m_bShowFrame. Disconnecting then removes the live window from
        // above the frozen frame, which the user clicks to pick the object.
        sprite_.GrabFrame();
        sprite_.m_bShowFrame = true;
        selectingSprite_ = true;
        DisconnectStream();
        repaint();
    });
}

void Lumawatch::GetSpriteRect(int& left, int& top, int& width, int& height)
{
    guarded("GetSpriteRect", [&] {
        if (!connected_)
            ConnectStream();
        // Returns at once if the stream is running. The stream is left connected afterwards, so
        // repeated calls can follow an object without reconnecting each time.
        StartStream();
        sprite_.m_nEdgeTolerance = p_.spriteEdgeTolerance;
        const lumawatch::Rect r = sprite_.TrackSprite();
        // The finder gives edges, the client gets a size: left 40 and right 100 are returned as
        // left 40 and width 60. If tracking throws, the four arguments are left unchanged.
        left = r.left;
        top = r.top;
        width = r.right - r.left;
        height = r.bottom - r.top;
        sprite_.m_bShowFrame = sprite_.m_bShowBox = true;
        repaint();
    });
}

void Lumawatch::ShowSprite()
{
    guarded("ShowSprite", [&] {
        // The live window goes first, since it would lie over the frame and box that the control
        // paints itself.
        DisconnectStream();
        sprite_.ShowFound();
        repaint();
    });
}
