// CBase: its state, the hidden control, the connection discipline and the members that find,
// select, initialise and release the camera.
#include "CBase.h"

#include <QCoreApplication>

#include <chrono>
#include <cmath>
#include <thread>

#include "TRESSELLib.h"
#include "automation/Clock.h"
#include "automation/ManualClock.h"
#include "automation/SafeArray.h"

namespace KorV2 {

using FWKCam2::csConnected;
using FWKCam2::csDisconnected;
using FWKCam2::csFound;
using FWKCam2::csNotFound;
using zel::DispatchKind;
using zel::ErrorRecord;
using zel::Variant;
namespace ids = TRESSELLib;

namespace {

// Works the camera through short connections: members such as get_CameraID call ConnectCamera,
// talk to the control through CamGet, CamLet or CamMethod, and end with DisconnectCamera, also
// when an error is caught. Those three helpers need the holder that Init or EnumerateCameras
// creates and Shutdown drops. m_lngStatus ties the calls together: CheckForCamera sets it to found
// or not found, and a not-found status makes ConnectCamera raise 2101 without polling. Init also
// copies the camera's settings into fields that later picture calls send back.
constexpr double kSecondsPerDay = 86400.0;

// Seconds from one clock date to a later one; dates are continuous across midnight.
double SecondsBetween(double from, double to) { return (to - from) * kSecondsPerDay; }

// The date of now with its time of day rounded to the whole second.
double RoundedToSecond(double date)
{
    // The day is split off so that just the time of day is rounded. A time of 23:59:59.7 gives
    // 86399.7 seconds, rounds to 86400 and so becomes midnight of the next day.
    const double day = std::floor(date);
    return day + std::round((date - day) * kSecondsPerDay) / kSecondsPerDay;
}

// Lets the event loop handle what is waiting, once.
void PumpOnce()
{
    // Without an application object there is no event loop to serve. With one, event handlers run
    // inside the connect loop and may take time or call back into the program.
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::processEvents();
}

// A short pause on the clock without the event loop: under a ManualClock the clock moves on.
void Pause(std::int64_t ms, zel::Clock& clock)
{
    // Sleeping would not move a ManualClock, so a wait that polls against it would never reach its
    // deadline; advancing it lets the deadline pass.
    if (auto* manual = dynamic_cast<zel::ManualClock*>(&clock)) {
        manual->advance(ms);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Runs one step of a member that steps over the control's failure 15.
template <class F>
void Skipping15(F&& step)
{
    try {
        step();
    } catch (const ErrorRecord& e) {
        // Any other error is rethrown unchanged. A skipped failure also abandons the rest of its
        // step, so a field that was to be assigned keeps its old value.
        if (e.number() != kSkippedFailure)
            throw;
    }
}

}  // namespace

CBase::~CBase() = default;

// --- calls to the control ------------------------------------------------------------

void CBase::CreateHolderIfNone()
{
    // An existing holder is kept, so repeated calls go on with the same control. m_cam is a plain
    // pointer that owns nothing and is set together with the holder.
    if (!m_frmCamHolder) {
        m_frmCamHolder = std::make_unique<frmCamHolder>(m_controlFactory);
        m_cam = m_frmCamHolder->cam();
    }
}

zel::Variant CBase::CamGet(zel::DispId id)
{
    // A null m_cam means there is no holder either, so this test also guards the call through
    // m_frmCamHolder below.
    if (m_cam == nullptr)
        throw ErrorRecord::objectNotSet();
    return m_frmCamHolder->Call(id, DispatchKind::Get);
}

void CBase::CamLet(zel::DispId id, zel::Variant value)
{
    if (m_cam == nullptr)
        throw ErrorRecord::objectNotSet();
    m_frmCamHolder->Call(id, DispatchKind::Let, {std::move(value)});
}

// Arguments made with Variant::byRef point at the caller's variables, which must outlive the call;
// the control returns its results through them.
zel::Variant CBase::CamMethod(zel::DispId id, std::vector<zel::Variant> args)
{
    if (m_cam == nullptr)
        throw ErrorRecord::objectNotSet();
    return m_frmCamHolder->Call(id, DispatchKind::Method, std::move(args));
}

// --- the connection discipline -----------------------------------------------------------

std::int32_t CBase::ConnectLoop()
{
    zel::Clock& clock = zel::Clock::current();
    const double start = clock.now();
    std::int32_t answer;
    for (;;) {
        // Connect is asked at least once, and the time is read after the event loop has run, so
        // slow handlers count against the limit. The last answer is returned even when late, and
        // the callers take 0 as success and anything else as failure.
        answer = CamMethod(ids::DISPID_Connect).toI4();
        PumpOnce();
        const bool late = SecondsBetween(start, clock.now()) > kConnectSeconds;
        if (answer != ids::kConnecting || late)
            break;
    }
    return answer;
}

void CBase::ConnectCamera()
{
    try {
        if ((m_lngStatus & csNotFound) != 0)
            g_oErr().Raise(2101);
        // An open connection is used as it is, without waiting for the camera again. A status of
        // 0, before any search, passes both tests and tries to connect.
        if ((m_lngStatus & csConnected) != 0)
            return;
        if (ConnectLoop() != 0)
            g_oErr().Raise(2111);  // the status stays; no disconnect, no second attempt
        // The status is set before the wait. If the camera does not come ready, the caller's error
        // path then sees a connection and really closes it.
        m_lngStatus = csConnected | csFound;
        WaitForCamera();
    } catch (const ErrorRecord& e) {
        RaisePlain("CBase.ConnectCamera!", e);
    }
}

void CBase::WaitForCamera()
{
    try {
        if ((m_lngStatus & csNotFound) != 0)
            g_oErr().Raise(2101);
        zel::Clock& clock = zel::Clock::current();
        // Rounding shifts the limit by up to half a second. A start at 10.4 s counts as 10, so the
        // time is up after 15.0 (4.6 s); a start at 10.6 s counts as 11, so it is up after 16.0
        // (5.4 s).
        const double start = RoundedToSecond(clock.now());
        bool ready = false;
        for (;;) {
            // The time is read before the poll, so a limit that passes during a slow poll still
            // leaves one more poll.
            const bool late = SecondsBetween(start, clock.now()) > kReadySeconds;
            ready = CamGet(ids::DISPID_CameraReady).toBool();
            if (ready || late)
                break;
            Pause(kReadyPollMs, clock);
        }
        // A camera that said ready on the last poll is ready, however long that took.
        if (!ready)
            g_oErr().Raise(2113);
    } catch (const ErrorRecord& e) {
        RaisePlain("CBase.WaitForCamera!", e);
    }
}

// Without an open connection this does nothing, so an error handler may call it again after the
// member has already disconnected.
void CBase::DisconnectCamera()
{
    // Every failing step is skipped and the next one runs.
    if ((m_lngStatus & csConnected) == 0)
        return;
    try {
        WaitForCamera();
    } catch (const ErrorRecord&) {
    }
    try {
        CamMethod(ids::DISPID_DisConnect);
    } catch (const ErrorRecord&) {
    }
    // csFound survives, so the next ConnectCamera can go ahead. The status says disconnected even
    // if the control refused the call.
    m_lngStatus = (m_lngStatus & ~csConnected) | csDisconnected;
}

// --- members ---------------------------------------------------------------------------

std::string CBase::Init(std::int32_t lngPort, std::int32_t lngSpeed)
{
    g_oErr().Init(ModuleFile(), 2100, 2500);
    try {
        // The holder comes first because the search already talks to the control. Each step is
        // wrapped on its own, so a setting refused with failure 15 does not keep the following
        // ones from being read.
        Skipping15([&] { CreateHolderIfNone(); });
        Skipping15([&] {
            if (!CheckForCamera(lngPort, lngSpeed))
                g_oErr().Raise(2101);
        });
        // One connection serves all the reads below, up to the DisconnectCamera step.
        Skipping15([&] { ConnectCamera(); });
        Skipping15([&] { m_dblBias = CamGet(ids::DISPID_PropExpoBias).toI4(); });
        Skipping15([&] { m_lngISO = CamGet(ids::DISPID_PropIsoSpeed).toI4(); });
        Skipping15([&] { m_lngMeteringMode = CamGet(ids::DISPID_PropMetering).toI4(); });
        Skipping15([&] { m_lngWhiteBalance = CamGet(ids::DISPID_PropWhiteBalance).toI4(); });
        Skipping15([&] {
            // The control writes the three exposure values straight into the fields; CapturePic
            // later sends the same fields back.
            CamMethod(ids::DISPID_GetExposure, {Variant::byRef(&m_lngProgramMode), Variant::byRef(&m_lngAperture),
                                                Variant::byRef(&m_lngShutter)});
        });
        Skipping15([&] { m_lngFocusMode = CamGet(ids::DISPID_PropFocusMode).toI4(); });
        Skipping15([&] { DisconnectCamera(); });
        return {};
    } catch (const ErrorRecord& e) {
        // After 2101 there is no camera to disconnect, so an empty action is passed.
        if (e.number() == 2101)
            RaiseDisconnecting("CBase.Init!", e, {});
        RaiseDisconnecting("CBase.Init!", e, [this] { DisconnectCamera(); });
    }
}

bool CBase::CheckForCamera(std::int32_t nPort, std::int32_t nSpeed)
{
    try {
        // -1 stands for no choice and is sent as 0; any other value goes through unchanged.
        CamLet(ids::DISPID_PropPort, Variant(nPort == -1 ? 0 : nPort));
        CamLet(ids::DISPID_PropSpeed, Variant(nSpeed == -1 ? 0 : nSpeed));
        if (ConnectLoop() != 0) {
            // This replaces the whole status. Connecting is refused from here on until a later
            // search succeeds.
            m_lngStatus = csNotFound;
            return false;
        }
        // The control is called directly because csConnected was not set here; DisconnectCamera
        // would return without doing anything.
        CamMethod(ids::DISPID_DisConnect);
        m_lngStatus = csFound;
        return true;
    } catch (const ErrorRecord& e) {
        RaisePlain("CBase.CheckForCamera!", e);
    }
}

zel::Variant CBase::EnumerateCameras()
{
    try {
        CreateHolderIfNone();
        // The search puts 0 into the control's port and speed, replacing whatever Init had set
        // there.
        if (!CheckForCamera(-1, -1))
            g_oErr().Raise(2101);
        // Three rows and one column, for a single camera: row 0 holds its number 0, row 1 its name
        // and row 2 its ID.
        zel::SafeArray cameras = zel::SafeArray::twoDim(zel::VT_VARIANT, 0, 2, 0, 0);
        cameras.put(0, 0, Variant(short{0}));
        ConnectCamera();
        cameras.put(1, 0, Variant(CamGet(ids::DISPID_PropCameraName).toString()));
        cameras.put(2, 0, Variant(CamGet(ids::DISPID_PropCameraID).toString()));
        DisconnectCamera();
        return Variant(cameras);
    } catch (const ErrorRecord& e) {
        RaiseDisconnecting("CBase.EnumerateCameras(Set)!", e, [this] { DisconnectCamera(); });
    }
}

void CBase::SelectCamera(const std::string& sCameraID)
{
    try {
        // The returned array is not used. The call is made for its effects: it creates the holder,
        // searches anew and raises 2101 when no camera answers.
        EnumerateCameras();
        ConnectCamera();
        const std::string id = CamGet(ids::DISPID_PropCameraID).toString();
        // The error carries the ID that was asked for, not the one found, and the handler below
        // closes the connection.
        if (id != sCameraID)
            g_oErr().Raise(2118, {}, {}, {}, 0, Variant(zel::SafeArray::of(zel::VT_VARIANT, {Variant(sCameraID)})));
        DisconnectCamera();
    } catch (const ErrorRecord& e) {
        RaiseDirect("CBase.FWK_Camera3_SelectCamera!", e, [this] { DisconnectCamera(); });
    }
}

void CBase::Shutdown()
{
    try {
        // The borrowed pointer is cleared before its holder goes, so later control calls raise an
        // error instead of using a dead object. A second Shutdown finds no holder and fails.
        m_cam = nullptr;
        if (!m_frmCamHolder)
            throw ErrorRecord::objectNotSet();  // there is no window to unload
        m_frmCamHolder.reset();
    } catch (const ErrorRecord& e) {
        RaisePlain("CBase.Shutdown!", e);
    }
}

std::int32_t CBase::get_CameraNumber()
{
    try {
        return m_lngCameraNumber;
    } catch (const ErrorRecord& e) {
        RaisePlain("CBase.CameraNumber(Get)!", e);
    }
}

void CBase::put_CameraNumber(std::int32_t value)
{
    try {
        // The number is just stored: it is not sent to the camera, and EnumerateCameras reports 0
        // whatever is set here.
        m_lngCameraNumber = value;
    } catch (const ErrorRecord& e) {
        RaisePlain("CBase.CameraNumber(Set)!", e);
    }
}

std::string CBase::get_CameraID()
{
    try {
        ConnectCamera();
        std::string id = CamGet(ids::DISPID_PropCameraID).toString();
        DisconnectCamera();
        return id;
    } catch (const ErrorRecord& e) {
        RaiseDisconnecting("CBase.CameraID(Get)!", e, [this] { DisconnectCamera(); });
    }
}

void CBase::put_CameraID(const std::string& value)
{
    try {
        ConnectCamera();
        CamLet(ids::DISPID_PropCameraID, Variant(value));
        DisconnectCamera();
    } catch (const ErrorRecord& e) {
        RaiseDisconnecting("CBase.CameraID(Set)!", e, [this] { DisconnectCamera(); });
    }
}

std::int32_t CBase::get_ZoomMin()
{
    try {
        return 0;
    } catch (const ErrorRecord& e) {
        RaisePlain("CBase.ZoomMin(Get)!", e);
    }
}

std::int32_t CBase::get_ZoomMax()
{
    try {
        // With get_ZoomMin this gives a fixed range of 0 to 1000, answered without asking the
        // camera.
        return 1000;
    } catch (const ErrorRecord& e) {
        RaisePlain("CBase.ZoomMax(Get)!", e);
    }
}

}  // namespace KorV2
