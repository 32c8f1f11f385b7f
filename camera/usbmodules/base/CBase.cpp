// CBase: its state, the hidden control, the connection helpers and the lifecycle members.
#include "CBase.h"

#include "CameraReadyPause.h"
#include "KorV33Errors.h"
#include "automation/Clock.h"
#include "automation/SafeArray.h"

namespace KorV33 {

using FWKCam2::csConnected;
using FWKCam2::csDisconnected;
using FWKCam2::csFound;
using FWKCam2::csNotFound;
using zel::DispatchKind;
using zel::ErrorRecord;
using zel::Variant;

namespace {

// Dispatch ids of the control's members used here.
constexpr zel::DispId kInitControl = 1;
constexpr zel::DispId kPropCameraCount = 2;
constexpr zel::DispId kPropConnectCamera = 3;
constexpr zel::DispId kConnect = 32;
constexpr zel::DispId kDisConnect = 33;
constexpr zel::DispId kPropCameraID = 44;
constexpr zel::DispId kCameraReady = 57;
constexpr zel::DispId kPropExpoBias = 21;
constexpr zel::DispId kPropIsoSpeed = 23;
constexpr zel::DispId kPropMetering = 22;
constexpr zel::DispId kPropWhiteBalance = 20;
constexpr zel::DispId kPropFlash = 17;
constexpr zel::DispId kPropFocusMode = 16;
constexpr zel::DispId kPropOpticalZoom = 14;
constexpr zel::DispId kGetExposureProp = 54;
constexpr zel::DispId kGetCaptureProp = 47;

// The control's error for a camera that answered with a bad checksum: what a camera that is
// not in PC control mode gives.
constexpr std::int32_t kBadChecksum = zel::hresultOf(0x80040010);

}  // namespace

// The destructor releases the holder without calling DisconnectCamera, so an orderly close goes
// through Shutdown.
CBase::~CBase() = default;

// --- calls to the control ------------------------------------------------------------

void CBase::CreateHolderIfNone()
{
    // An existing holder is kept, so a second Init or an EnumerateCameras after Init works on the
    // same control.
    if (!m_frmCamHolder)
        m_frmCamHolder = std::make_unique<frmCamHolder>(m_controlFactory);
}

zel::Variant CBase::CamMethod(zel::DispId id, std::vector<zel::Variant> args)
{
    if (!m_frmCamHolder)
        throw ErrorRecord::objectNotSet();
    // The caller's arguments move back one place: {record} goes out as {camera number, record}.
    // The reference is to the member itself, so changing m_nCameraNumber redirects the next call.
    args.insert(args.begin(), Variant::byRef(&m_nCameraNumber));
    return m_frmCamHolder->Call(id, DispatchKind::Method, std::move(args));
}

zel::Variant CBase::CamGet(zel::DispId id)
{
    if (!m_frmCamHolder)
        throw ErrorRecord::objectNotSet();
    return m_frmCamHolder->Call(id, DispatchKind::Get, {Variant::byRef(&m_nCameraNumber)});
}

void CBase::CamLet(zel::DispId id, zel::Variant value)
{
    if (!m_frmCamHolder)
        throw ErrorRecord::objectNotSet();
    m_frmCamHolder->Call(id, DispatchKind::Let, {Variant::byRef(&m_nCameraNumber), std::move(value)});
}

// --- connection ----------------------------------------------------------------------

void CBase::ConnectCamera(bool fRaise)
{
    Guard(
        "CBase.ConnectCamera!",
        [&] {
            // fRaise gates only this early refusal. With false, a camera marked not found still
            // gets a connect attempt, and success replaces that mark.
            if (fRaise && (m_nStatus & csNotFound) != 0)
                g_oErr().Raise(2101);
            if ((m_nStatus & csConnected) == 0) {
                CamMethod(kConnect);
                // Set only once the connect call has returned, so a throw leaves the old status.
                // The plain assignment also drops csNotFound, which would make WaitForCamera raise
                // 2101.
                m_nStatus = csConnected | csFound;
            }
            WaitForCamera();
        },
        false);
}

void CBase::DisconnectCamera(bool fOnlyIfConnected)
{
    // With true this is a no-op unless the connected bit is set, so it can be called when no
    // holder exists yet.
    if (fOnlyIfConnected && (m_nStatus & csConnected) == 0)
        return;
    try {
        CamMethod(kDisConnect);
    } catch (const ErrorRecord&) {
        // A camera that cannot be closed is closed as far as this object is concerned.
    }
    // Only the connection bits change: connected and found becomes disconnected and found.
    m_nStatus = (m_nStatus & ~csConnected) | csDisconnected;
}

void CBase::WaitForCamera()
{
    Guard(
        "CBase.WaitForCamera!",
        [&] {
            if ((m_nStatus & csNotFound) != 0)
                g_oErr().Raise(2101);
            zel::Clock& clock = zel::Clock::current();
            const std::int64_t start = clock.monotonicMs();
            // The answer counts before the time: a camera that says ready after a long poll
            // is ready.
            while (CamGet(kCameraReady).toI4() == 0) {
                // The limit is tested only after a "not ready" answer and is strict: at 5000 ms
                // elapsed there is one more pause and poll, at 5001 ms error 2113 is raised. The
                // total wait can therefore run over by a pause and a poll.
                if (clock.monotonicMs() - start > kReadyTimeoutMs)
                    g_oErr().Raise(2113);
                CameraReadyPause::Pause(kReadyPollMs, clock);
            }
        },
        false);
}

// --- lifecycle -----------------------------------------------------------------------

std::string CBase::Init(std::int32_t, std::int32_t)
{
    g_oErr().Init(ModuleFile(), 2100, 2500);
    try {
        CreateHolderIfNone();
        int error = 0;
        m_frmCamHolder->Call(kInitControl, DispatchKind::Method, {Variant::byRef(&error)});
        // The control can report failure through this by-reference value as well as by throwing;
        // both ways end in the handler below.
        if (error != 0) {
            m_nStatus = csNotFound;
            g_oErr().Raise(2101);
        }
        m_nCameraCount = m_frmCamHolder->Call(kPropCameraCount, DispatchKind::Get).toI4();
        if (m_nCameraCount == 0) {
            m_nStatus = csNotFound;
            g_oErr().Raise(2101);
        }
        // The check opens and closes the camera and leaves the status at csFound alone, so the
        // ConnectCamera that follows really opens it. Both arguments are ignored.
        if (!CheckForCamera(-1, -1))
            g_oErr().Raise(2101);
        ConnectCamera(true);

        // Takes the value first, then waits until the camera is ready for the next request. A
        // time-out part way leaves the settings read so far in the cache.
        auto read = [&](zel::DispId id) {
            const Variant v = CamGet(id);
            WaitForCamera();
            return v;
        };
        m_dBias = read(kPropExpoBias).toDouble();
        m_nISO = read(kPropIsoSpeed).toI4();
        m_nMeteringMode = read(kPropMetering).toI4();
        m_nWhiteBalance = read(kPropWhiteBalance).toI4();
        m_nFlashMode = read(kPropFlash).toI4();
        m_nFocusMode = read(kPropFocusMode).toI4();
        m_nZoom = read(kPropOpticalZoom).toI4();

        const auto exposure = CamGetRecord<YARVNVLib::YarvExposureProp>(kGetExposureProp);
        m_nExposureMode = exposure.program_mode;
        m_nAperture = exposure.aperture_number_numerator;
        m_nShutterTime = exposure.Exposure_Time;
        WaitForCamera();

        // The whole record is kept because some members, such as the external flash mode, are read
        // and written in this copy without a call to the control.
        m_tCaptureProp = CamGetRecord<YARVNVLib::YarvCaptureProp>(kGetCaptureProp);
        return {};
    } catch (const ErrorRecord& e) {
        g_oErr().CopyErrorInfo(e);
        // A bad checksum gets its own error, 2122, instead of being passed on with its original
        // number.
        if (e.number() == kBadChecksum) {
            m_nStatus = csNotFound;
            g_oErr().Raise(2122, "CBase.Init!" + e.source(), {}, {}, 0);
        }
        RaiseAgain("CBase.Init!", e);
    }
}

void CBase::Shutdown()
{
    Guard(
        "CBase.Shutdown!",
        [&] {
            // The disconnect needs the holder, so it comes before the reset. Control errors are
            // swallowed there and do not keep the holder alive.
            DisconnectCamera(true);
            m_frmCamHolder.reset();
        },
        false);
}

bool CBase::CheckForCamera(std::int32_t, std::int32_t)
{
    zel::CUserErr& err = g_oErr();
    try {
        CamMethod(kConnect);
        // Without this, an error left from an earlier call would make the Number() test below
        // report a camera that has just answered as missing.
        err.Clear();
    } catch (const ErrorRecord& e) {
        err.CopyErrorInfo(e);
    }
    return Guard(
        "CBase.CheckForCamera!",
        [&] {
            // A failed connect gives false and no error, whereas a failing disconnect below is
            // raised to the caller.
            if (err.Number() != 0) {
                m_nStatus = csNotFound;
                return false;
            }
            CamMethod(kDisConnect);
            m_nStatus = csFound;
            return true;
        },
        false);
}

zel::Variant CBase::EnumerateCameras()
{
    std::string sStep;
    try {
        if (!m_frmCamHolder) {
            sStep = "Initialize";
            CreateHolderIfNone();
        }
        sStep = "InitControl";
        int error = 0;
        m_frmCamHolder->Call(kInitControl, DispatchKind::Method, {Variant::byRef(&error)});
        sStep = "PropCameraCount";
        const std::int32_t n = m_frmCamHolder->Call(kPropCameraCount, DispatchKind::Get).toI4();
        if (n == 0)
            g_oErr().Raise(2101);
        // Rows 0 to 2 hold index, name and camera ID, with one column per camera: two cameras give
        // columns 0 and 1. The upper bound n - 1 relies on zero having been refused above.
        zel::SafeArray list = zel::SafeArray::twoDim(zel::VT_VARIANT, 0, 2, 0, n - 1);
        for (std::int32_t i = 0; i < n; ++i) {
            list.put(0, i, Variant(i));
            // Must precede ConnectCamera, since the helpers address whichever camera this member
            // names.
            m_nCameraNumber = i;
            sStep = "ConnectCamera";
            ConnectCamera(false);
            sStep = "PropConnectCamera";
            list.put(1, i, Variant(CamGet(kPropConnectCamera).toString()));
            sStep = "WaitForCamera";
            WaitForCamera();
            sStep = "PropCameraID";
            list.put(2, i, Variant(CamGet(kPropCameraID).toString()));
            sStep = "DisconnectCamera";
            // Clears the connected bit as well; if it stayed set, the next pass would skip the
            // connect call for its camera.
            DisconnectCamera(false);
        }
        return Variant(std::move(list));
    } catch (const ErrorRecord& e) {
        zel::CUserErr& err = g_oErr();
        err.CopyErrorInfo(e);
        // The error is already copied, and a failure while closing is swallowed, so the caller
        // still gets the original cause.
        DisconnectCamera(true);
        // sStep names the call that was under way, for example "WaitForCamera" when a camera never
        // came ready.
        const zel::SafeArray data = zel::SafeArray::of(
            zel::VT_VARIANT, {Variant(e.number()), Variant(e.source()), Variant(sStep), Variant(e.description())});
        err.Raise(2121, "CBase.EnumerateCameras!" + e.source(), {}, e.helpFile(), e.helpContext(), Variant(data));
    }
}

void CBase::SelectCamera(const std::string& sCameraID)
{
    GuardDirect("CBase.FWK_Camera3_SelectCamera!", [&] {
        const zel::SafeArray list = EnumerateCameras().toArray();
        for (std::int32_t i = list.lbound(2); i <= list.ubound(2); ++i) {
            if (list.get(2, i).toString() == sCameraID) {
                // Replaces the number the enumeration left behind: with three cameras and a match
                // in column 1, it goes from 2 to 1. The camera is selected but not connected.
                m_nCameraNumber = list.get(0, i).toI4();
                return;
            }
        }
        m_nStatus = csNotFound;
        g_oErr().Raise(2119, {}, {}, {}, 0, Variant(zel::SafeArray::of(zel::VT_VARIANT, {Variant(sCameraID)})));
    });
}

}  // namespace KorV33
