/*
 * Runs the camera's operations over the one shared protocol object and keeps threads from mixing
 * their commands on it. An operation claims the link first and then makes a session guard, which
 * opens a session if none is open and closes only one it opened; nested operations therefore share
 * both. Starting a session picks port and speed from the profile and, when checked, finds the
 * model index that later decides which settings and frame sizes apply. Callbacks are used only on
 * the thread that installed them. Camera failures leave as exceptions thrown by pointer, which the
 * catcher must delete or throw on.
 */
#include "UQLCamera.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

#include "Camera/CCamException.h"
#include "Camera/CTickTimer.h"
#include "Camera/CameraModel.h"
#include "Camera/CameraTime.h"
#include "Comm/CCommException.h"
#include "Comm/CSerialPort.h"
#include "Image/CComException.h"
#include "Image/CMemoryFile.h"
#include "Win32/CMemoryException.h"

namespace {

const char kSource[] = "App\\Win\\UQLCamera";

[[noreturn]] void Raise(int code, int line) { ThrowCamException(code, kSource, line); }

// Ends an exception that goes no further. These are thrown by pointer, so a handler that neither
// rethrows nor deletes one would leak it.
void Drop(CException* e)
{
    if (e != nullptr)
        e->Delete();
}

// Unit-wide values; read and written only while the camera link is held.
uint16_t g_lastGoodPort = 0;
// Set by CheckModel and put back to 0 by EndSession. A session started without the check does not
// set it.
int g_modelIndex = 0;
UQLCamera::CancelFn g_cancelFn = nullptr;
UQLCamera::ProgressFn g_progressFn = nullptr;
long g_callbackData = 0;
// The default id belongs to no running thread, so until SetCallbacks is called CallbacksAreMine is
// false everywhere.
std::thread::id g_callbackThread{};

const ProfileSettings* DefaultProfile()
{
    // Serves until SetProfileSource names another source. Port 0 makes StartSession search the
    // ports.
    static const ProfileSettings defaults{0, 0, 0, 3, 0};
    return &defaults;
}
const ProfileSettings* (*g_profileSource)() = DefaultProfile;

CCamLinkLock g_linkLock;

// Whether the stored callbacks belong to the calling thread.
bool CallbacksAreMine() { return g_callbackThread == std::this_thread::get_id(); }

// Gives the protocol the stored callbacks on the thread that installed them, none elsewhere.
void ApplyCallbacksForThisThread()
{
    if (CallbacksAreMine()) {
        theCamProtocol.SetCancelCallback(g_cancelFn, g_callbackData);
        theCamProtocol.SetProgressCallback(g_progressFn, g_callbackData);
    } else {
        // Without this the protocol would keep what another thread left in it and call that
        // thread's functions, with its data, from here.
        theCamProtocol.SetCancelCallback(nullptr, 0);
        theCamProtocol.SetProgressCallback(nullptr, 0);
    }
}

// Waits a little on the injectable clock without spinning.
void Pause(unsigned long ms)
{
    // A return does not prove that ms have passed: without a port this sleeps about 1 ms whatever
    // was asked. The callers therefore read their timers again after each call.
    if (theCamProtocol.port != nullptr)
        theCamProtocol.port->WaitEvent(static_cast<DWORD>(std::max<unsigned long>(ms, 1)));
    else
        ::poll(nullptr, 0, 1);
}

// Copies text into a field of room bytes: zeros after a shorter text, no terminator after a
// text that fills it.
void CopyField(char* field, std::size_t room, const std::string& text)
{
    // With a room of 4, "AB" becomes A, B, 0, 0 and "ABCDE" becomes A, B, C, D. A reader must
    // bound itself by the field's size.
    std::memset(field, 0, room);
    std::memcpy(field, text.data(), std::min(room, text.size()));
}

}  // namespace

// ---- the camera link's lock ----

bool CCamLinkLock::TryClaim(uint32_t timeoutMs)
{
    const std::thread::id me = std::this_thread::get_id();
    std::unique_lock lock(m_mutex);
    // The owner only goes one level deeper and never queues. If it did, it would wait for a link
    // that it holds itself. Each successful claim needs its own Release.
    if (m_owner == me) {
        ++m_depth;
        return true;
    }
    // A free link is taken at once only when nobody waits; otherwise a newcomer could overtake
    // threads already in the queue.
    if (m_owner == std::thread::id{} && m_waiting.empty()) {
        m_owner = me;
        m_depth = 1;
        return true;
    }
    // Waiters get the link in the order they came.
    const uint64_t ticket = m_nextTicket++;
    m_waiting.insert(ticket);
    CTickTimer timer;
    for (;;) {
        // Ownership is looked at before the time limit, so a waiter still gets a link that came
        // free just as its time ran out.
        if (m_owner == std::thread::id{} && *m_waiting.begin() == ticket) {
            m_waiting.erase(ticket);
            m_owner = me;
            m_depth = 1;
            return true;
        }
        if (timer.Elapsed() >= timeoutMs) {
            // A ticket left behind would stay at the front and block everyone after it. With
            // tickets 5, 6 and 7 waiting, the removal of 5 makes 6 the next owner, and the
            // notification lets it look at once.
            m_waiting.erase(ticket);
            m_released.notify_all();
            return false;
        }
        // Waiting gives up the mutex so that the owner can release. The short limit brings the
        // loop back to its timer even when no notification comes.
        m_released.wait_for(lock, std::chrono::milliseconds(1));
    }
}

// Undoes one claim and must run on the thread that made it; a call from a thread that does not own
// the link changes nothing.
void CCamLinkLock::Release()
{
    std::lock_guard lock(m_mutex);
    if (m_owner != std::this_thread::get_id() || m_depth == 0)
        return;
    // Only the outermost release frees the link: after three nested claims the depth goes 2, 1, 0,
    // and the owner is cleared at 0.
    if (--m_depth == 0) {
        m_owner = std::thread::id{};
        // All waiters are woken because only the one with the front ticket may take the link;
        // waking a single thread could pick another.
        m_released.notify_all();
    }
}

bool CCamLinkLock::HeldByMe() const
{
    std::lock_guard lock(m_mutex);
    return m_owner == std::this_thread::get_id();
}

int CCamLinkLock::Depth() const
{
    std::lock_guard lock(m_mutex);
    return m_owner == std::this_thread::get_id() ? m_depth : 0;
}

// Waits for the link up to the claim timeout and throws if it does not come. A constructor that
// throws leaves no object to destroy, so no Release follows a failed claim.
CCamLinkClaim::CCamLinkClaim()
{
    if (!g_linkLock.TryClaim(UQLCamera::kClaimTimeoutMs))
        Raise(CCamException::cause_Timeout, __LINE__);
    // The callbacks are set up only when the thread takes the link anew. At a deeper level they
    // already fit this thread.
    if (g_linkLock.Depth() == 1)
        ApplyCallbacksForThisThread();
}

CCamLinkClaim::~CCamLinkClaim() { g_linkLock.Release(); }

// ---- unit state ----

uint16_t UQLCamera::LastGoodPort()
{
    CCamLinkClaim claim;
    return g_lastGoodPort;
}

void UQLCamera::SetLastGoodPort(uint16_t port)
{
    CCamLinkClaim claim;
    g_lastGoodPort = port;
}

int UQLCamera::ModelIndex()
{
    CCamLinkClaim claim;
    return g_modelIndex;
}

CCamLinkLock& UQLCamera::LinkLock() { return g_linkLock; }

// The source is called at each session start, so changed values take effect with the next session
// and not in an open one. It must return a valid pointer, since StartSession reads through it; a
// null source brings the defaults back.
void UQLCamera::SetProfileSource(const ProfileSettings* (*source)())
{
    CCamLinkClaim claim;
    g_profileSource = source != nullptr ? source : DefaultProfile;
}

// ---- session ----

void UQLCamera::SetCallbacks(CancelFn cancelFn, ProgressFn progressFn, long data)
{
    CCamLinkClaim claim;
    g_cancelFn = cancelFn;
    g_progressFn = progressFn;
    g_callbackData = data;
    // The calling thread becomes the callbacks' owner, even when it passes null to remove them.
    // Other threads then run their operations without progress or cancel.
    g_callbackThread = std::this_thread::get_id();
    // The claim above has already given the protocol the old callbacks, so the new ones must be
    // handed over here to take effect within it.
    theCamProtocol.SetCancelCallback(cancelFn, data);
    theCamProtocol.SetProgressCallback(progressFn, data);
}

// Does nothing when a session is open, so the model and battery check is not repeated for nested
// calls.
void UQLCamera::StartSession(int check)
{
    CCamLinkClaim claim;
    if (theCamProtocol.sessionOpen)
        return;
    const ProfileSettings profile = *g_profileSource();
    // Port 0 leaves the name empty, which selects the search. Any other value tries that port
    // alone: a failure on port 3 does not lead on to port 4.
    const std::string name = profile.port != 0 ? MakePortName(static_cast<uint16_t>(profile.port)) : std::string();
    const int code = BaudFromSpeedSetting(profile.speed);
    if (!name.empty())
        StartSessionPort(name, code);
    else
        StartSessionAuto(code);
    if (check) {
        CheckModel();
        // Status 1 or 2 ends the start with an error, and other values pass. The session is open
        // by then; CCamSessionGuard closes it when this throws.
        const long s = theCamProtocol.Get_BATTERY_STATUS(0);
        if (s == 1)
            Raise(CCamException::cause_BatteryDown, __LINE__);
        if (s == 2)
            Raise(CCamException::cause_BatteryEmpty, __LINE__);
    }
}

// Opens the port, starts the protocol and then sets the speed, in that order. If a step fails the
// port is closed again, so the search can go on to the next port with nothing left open.
void UQLCamera::StartSessionPort(const std::string& portName, int baudCode)
{
    CCamLinkClaim claim;
    // A failure while closing is swallowed so that it cannot take the place of the error that made
    // the start fail.
    auto closeQuietly = [] {
        try {
            theCamProtocol.ClosePort();
        } catch (CException* e) {
            Drop(e);
        } catch (...) {
        }
    };
    try {
        theCamProtocol.OpenPort(portName);
        theCamProtocol.Start(4);
        theCamProtocol.SetSpeed(baudCode);
    } catch (CCamException* e) {
        closeQuietly();
        if (e->GetCode() == CCamException::cause_CameraCanceled) {
            // The camera answered the wake-up with CAN: it is there but will not talk.
            e->Delete();
            // The changed code matters to the search: it goes on past a timeout or an invalid
            // response, but this one ends it, since a camera has been found.
            Raise(CCamException::cause_BarrierClosed, __LINE__);
        }
        throw;
    } catch (...) {
        closeQuietly();
        throw;
    }
}

// Tries the port that last answered, then every port from 1 up. With four ports and port 3
// remembered the order is 3, 1, 2, 3, 4.
void UQLCamera::StartSessionAuto(int baudCode)
{
    CCamLinkClaim claim;
    const uint16_t max = GetMaxPortNumber();
    // Memory that ran out is no port without a camera: it ends the search as what it is.
    if (g_lastGoodPort >= 1 && g_lastGoodPort <= max) {
        try {
            StartSessionPort(MakePortName(g_lastGoodPort), baudCode);
            return;
        } catch (CMemoryException*) {
            throw;
        } catch (CException* e) {
            // Even an error that would end the search is dropped here, because the loop below
            // comes to this port again and judges it there.
            Drop(e);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
        }
    }
    for (uint16_t port = 1; port <= max; ++port) {
        try {
            StartSessionPort(MakePortName(port), baudCode);
            g_lastGoodPort = port;
            return;
        } catch (CCamException* e) {
            const int code = e->GetCode();
            // These two codes mean that no camera answered on this port. Another camera error
            // comes from a camera that did answer, so it goes to the caller instead of being
            // hidden by further tries.
            if (code != CCamException::cause_InvalidResponse && code != CCamException::cause_Timeout)
                throw;
            e->Delete();
        } catch (CMemoryException*) {
            throw;
        } catch (CException* e) {
            // An error that is not the camera's own, such as one from the port, rules out this
            // port only.
            Drop(e);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
        }
    }
    // Reached only when every port was passed over; the next start then begins at port 1.
    g_lastGoodPort = 0;
    Raise(CCamException::cause_CannotConnectCamera, __LINE__);
}

void UQLCamera::EndSession()
{
    CCamLinkClaim claim;
    if (theCamProtocol.sessionOpen) {
        // The protocol is finished while its port is still open; the port is closed after that.
        theCamProtocol.Finish();
        g_modelIndex = 0;
        try {
            theCamProtocol.ClosePort();
        } catch (CException* e) {
            Drop(e);
        }
        return;
    }
    // The camera left the line (the protocol ended the session itself): close the port
    // rather than keep the device open, and locked, until the next start.
    if (theCamProtocol.lineLost && theCamProtocol.port != nullptr && theCamProtocol.port->IsOpen()) {
        g_modelIndex = 0;
        try {
            theCamProtocol.ClosePort();
        } catch (CException* e) {
            Drop(e);
        }
    }
}

void UQLCamera::CheckModel()
{
    CCamLinkClaim claim;
    std::string text;
    theCamProtocol.Get_TYPE(text);
    g_modelIndex = LookupCameraModel(text.c_str());
    // Indexes 1 to 3 are accepted by type alone. For any other index the maker decides, and the
    // index stays stored, so code that uses it must cope with values outside the known models.
    if (g_modelIndex >= 1 && g_modelIndex <= 3)
        return;
    theCamProtocol.Get_MAKER(text);
    if (!IsSupportedMaker(text))
        Raise(CCamException::cause_NotSupportedModel, __LINE__);
}

// Returns a state code, not a yes or no. CheckMemory lets 2 and 4 pass for reading and writing, 5
// for reading only, and treats 0 and 1 as no usable memory. For example, status 0 with value0
// equal to 2 gives 5.
int UQLCamera::IsProtected()
{
    CCamLinkClaim claim;
    CCamSessionGuard guard(TRUE);
    const long status = theCamProtocol.Get_MEMORY_STATUS();
    CamMemoryInfo info{};
    theCamProtocol.Get_MEMORY_INFO(&info);
    if (status == 0xFFFF)
        return 2;
    if (status == 1)
        return 1;
    if (status == 0) {
        if (info.value0 == 1)
            return 4;
        if (info.value0 == 2)
            return 5;
        return 1;
    }
    return 0;
}

// Turns the state into an exception where the planned use is not possible. With state 5,
// CheckMemory(FALSE) returns and CheckMemory(TRUE) raises the protection error.
void UQLCamera::CheckMemory(int forWriting)
{
    CCamLinkClaim claim;
    const int state = IsProtected();
    if (state == 2 || state == 4)
        return;
    if (state == 3 || state == 5) {
        if (forWriting)
            Raise(CCamException::cause_MemoryProtected, __LINE__);
        return;
    }
    Raise(CCamException::cause_MemoryNotFound, __LINE__);
}

int UQLCamera::GetBatteryStatus()
{
    CCamLinkClaim claim;
    CCamSessionGuard guard(TRUE);
    return static_cast<int>(theCamProtocol.Get_BATTERY_STATUS(0));
}

void UQLCamera::StepProgress(unsigned long done, unsigned long total)
{
    CCamLinkClaim claim;
    // A callback result of 0 means cancel and becomes an exception. Operations call this between
    // protocol requests, so the abort falls between two of them and not inside one.
    if (g_progressFn != nullptr && CallbacksAreMine() && g_progressFn(done, total, g_callbackData) == 0)
        Raise(CCamException::cause_UserAbort, __LINE__);
}

void UQLCamera::CheckUserCancel()
{
    CCamLinkClaim claim;
    // As in StepProgress, 0 means cancel; on a thread that did not install the callback the call
    // has no effect.
    if (g_cancelFn != nullptr && CallbacksAreMine() && g_cancelFn(g_callbackData) == 0)
        Raise(CCamException::cause_UserAbort, __LINE__);
}

// ---- guard ----

CCamSessionGuard::CCamSessionGuard(int check)
{
    CCamLinkClaim claim;
    // Remembered so that an inner guard leaves the outer guard's session open. The claim here
    // lasts only for the constructor; operations hold one of their own around the guard.
    m_bWasOpen = theCamProtocol.sessionOpen;
    if (!m_bWasOpen) {
        try {
            UQLCamera::StartSession(check);
        } catch (...) {
            // The destructor does not run for a constructor that throws, and StartSession can fail
            // after the session is open, in the model or battery check. Hence the close here.
            Close(FALSE);
            throw;
        }
    }
}

CCamSessionGuard::~CCamSessionGuard()
{
    // Nothing may escape from a destructor, least of all while another exception is on its way, so
    // a failed close is dropped.
    if (!m_bWasOpen) {
        try {
            Close(FALSE);
        } catch (...) {
        }
    }
}

void CCamSessionGuard::Close(int rethrow)
{
    // EndSession also closes the port of a session the camera ended by leaving the line.
    try {
        UQLCamera::EndSession();
    } catch (CException* e) {
        if (rethrow)
            throw;
        Drop(e);
    }
}

// ---- operations ----

void UQLCamera::GetSetting(CameraSettings& settings)
{
    CCamLinkClaim claim;
    CCamSessionGuard guard(TRUE);
    StepProgress(0, 7);
    theCamProtocol.Get_ID(settings.id);
    StepProgress(1, 7);
    // Must come after the guard: starting the session is what sets the model index.
    settings.hasLcd = ModelHasLcdBrightness(g_modelIndex);
    if (settings.hasLcd) {
        settings.lcdBrightness = static_cast<int32_t>(theCamProtocol.Get_LCD_BRIGHTNESS());
        StepProgress(2, 7);
        settings.lcdDateFormat = static_cast<int32_t>(theCamProtocol.Get_LCD_DATE_FORMAT());
        StepProgress(3, 7);
        settings.lcdPowerDown = static_cast<int32_t>(theCamProtocol.Get_LCD_POWER_DOWN());
        StepProgress(4, 7);
    } else {
        // A model without these settings gets zeros, so the record holds defined values, and the
        // three steps are still reported, so the count reaches 7 of 7 for every model.
        settings.lcdBrightness = 0;
        settings.lcdDateFormat = 0;
        settings.lcdPowerDown = 0;
        StepProgress(2, 7);
        StepProgress(3, 7);
        StepProgress(4, 7);
    }
    settings.attachedPowerDown = static_cast<int32_t>(theCamProtocol.Get_ATTACHED_POWER_DOWN());
    StepProgress(5, 7);
    settings.fieldPowerDown = static_cast<int32_t>(theCamProtocol.Get_FIELD_POWER_DOWN());
    StepProgress(6, 7);
    settings.hasCompression = ModelHasCompression(g_modelIndex);
    settings.compression = settings.hasCompression ? static_cast<int32_t>(theCamProtocol.Get_COMPRESSION()) : 0;
    StepProgress(7, 7);
}

// Sends the values one by one, with no way back. A cancel at step 3 leaves the ID, brightness and
// date format already changed in the camera and the rest as they were.
void UQLCamera::SetSetting(const CameraSettings& settings)
{
    CCamLinkClaim claim;
    CCamSessionGuard guard(TRUE);
    StepProgress(0, 7);
    theCamProtocol.Set_ID(settings.id);
    StepProgress(1, 7);
    // The model decides, not the record's flag.
    if (ModelHasLcdBrightness(g_modelIndex)) {
        theCamProtocol.Set_LCD_BRIGHTNESS(settings.lcdBrightness);
        StepProgress(2, 7);
        theCamProtocol.Set_LCD_DATE_FORMAT(settings.lcdDateFormat);
        StepProgress(3, 7);
        theCamProtocol.Set_LCD_POWER_DOWN(settings.lcdPowerDown);
        StepProgress(4, 7);
    } else {
        StepProgress(2, 7);
        StepProgress(3, 7);
        StepProgress(4, 7);
    }
    theCamProtocol.Set_ATTACHED_POWER_DOWN(settings.attachedPowerDown);
    StepProgress(5, 7);
    theCamProtocol.Set_FIELD_POWER_DOWN(settings.fieldPowerDown);
    StepProgress(6, 7);
    if (ModelHasCompression(g_modelIndex))
        theCamProtocol.Set_COMPRESSION(settings.compression);
    StepProgress(7, 7);
}

// Makes a getter that can be called alone or inside a longer session. The claim is declared before
// the guard so that it is destroyed after it: the session is closed while the link is still held.
// Operations written out by hand keep the same order.
#define QL_GET(name, call)                                                                                   \
    int UQLCamera::name()                                                                                    \
    {                                                                                                        \
        CCamLinkClaim claim;                                                                                 \
        CCamSessionGuard guard(TRUE);                                                                        \
        return static_cast<int>(theCamProtocol.call());                                                      \
    }
// The setter's counterpart; the mode reaches the protocol without a range check.
#define QL_SET(name, call)                                                                                   \
    void UQLCamera::name(int mode)                                                                           \
    {                                                                                                        \
        CCamLinkClaim claim;                                                                                 \
        CCamSessionGuard guard(TRUE);                                                                        \
        theCamProtocol.call(mode);                                                                           \
    }

// GetMacroMode returns the camera's focus mode as it is, not a flag. GetPreviewTimeout reads the
// same value that GetSetting stores as attachedPowerDown.
QL_GET(GetResolution, Get_RES)
QL_SET(SetResolution, Set_RES)
QL_GET(GetFlashMode, Get_FLASH_MODE)
QL_SET(SetFlashMode, Set_FLASH_MODE)
QL_GET(GetMacroMode, Get_FOCUS_MODE)
QL_GET(GetColorMode, Get_COLOR_MODE)
QL_SET(SetColorMode, Set_COLOR_MODE)
QL_GET(CountImage, Get_PICTURE_COUNT)
QL_GET(CountImageSpace, Get_PICTURE_REMAIN_COUNT)
QL_GET(GetPreviewTimeout, Get_ATTACHED_POWER_DOWN)

#undef QL_GET
#undef QL_SET

void UQLCamera::SetMacroMode(int macro)
{
    CCamLinkClaim claim;
    CCamSessionGuard guard(TRUE);
    // The argument is a flag: any non-zero value sends 1, and 0 sends 2. A focus mode of 2 read by
    // GetMacroMode must therefore not be passed in directly, as it would send 1.
    theCamProtocol.Set_FOCUS_MODE(macro ? 1 : 2);
}

IntPoint UQLCamera::GetImageFrameSize()
{
    CCamLinkClaim claim;
    CCamSessionGuard guard(TRUE);
    const long mode = theCamProtocol.Get_RES();
    long width = 0;
    long height = 0;
    // The size follows from the model and the resolution mode set now, not from a stored picture.
    GetModelFrameSize(g_modelIndex, static_cast<int>(mode), &width, &height);
    return IntPoint(static_cast<int32_t>(width), static_cast<int32_t>(height));
}

void UQLCamera::GetThumbnail(int n, CMemoryFile& stream, int* protect)
{
    CCamLinkClaim claim;
    try {
        CCamSessionGuard guard(TRUE);
        *protect = 0;
        // The number selects the picture that the following requests refer to. The claim must span
        // them all, or another thread could select a different picture in between.
        theCamProtocol.Set_PIC_NUM(n);
        theCamProtocol.Get_THUMB_BUFFER(stream);
        *protect = static_cast<int>(theCamProtocol.Get_PIC_PROTECT_MODE());
    } catch (CCamException* e) {
        if (e->GetCode() != CCamException::cause_NoImageData)
            throw;
        // No data for this picture: the callers skip it on this error.
        e->Delete();
        // Only missing data is turned into code -6, which the thumbnail and download loops skip;
        // other camera errors pass unchanged and end those commands.
        throw new CComException(-6, -1, "", kSource, __LINE__);
    }
}

void UQLCamera::GetImage(int n, CMemoryFile& stream)
{
    CCamLinkClaim claim;
    try {
        CCamSessionGuard guard(TRUE);
        // Selects the picture for the read that follows, as in GetThumbnail, and missing data
        // likewise leaves as code -6.
        theCamProtocol.Set_PIC_NUM(n);
        theCamProtocol.Get_PICTURE_BUFFER(stream);
    } catch (CCamException* e) {
        if (e->GetCode() != CCamException::cause_NoImageData)
            throw;
        e->Delete();
        throw new CComException(-6, -1, "", kSource, __LINE__);
    }
}

void UQLCamera::PutImage(CMemoryFile& jpeg)
{
    CCamLinkClaim claim;
    CCamSessionGuard guard(TRUE);
    // Selector, data and commit belong together in this order, under one claim and one session.
    theCamProtocol.Set_DIAG_LONG(kUploadSelector);
    theCamProtocol.Set_DOWNLOAD_FIRMWARE(jpeg);
    // The camera wants a moment between the last block and the commit.
    CTickTimer timer;
    // Read again after each pause, since a pause may end early. At 20 ms elapsed it asks for 30
    // more; from 50 on the loop ends, so the subtraction cannot go below zero.
    for (uint32_t elapsed; (elapsed = timer.Elapsed()) < 50;)
        Pause(50 - elapsed);
    theCamProtocol.Execute_WRITE_LOAD_FILE(FALSE);
}

void UQLCamera::SetProtectMode(int n, int protect)
{
    CCamLinkClaim claim;
    CCamSessionGuard guard(TRUE);
    theCamProtocol.Set_PIC_NUM(n);
    theCamProtocol.Execute_PROTECT_PICTURE(protect);
}

void UQLCamera::DeleteImage(int n)
{
    CCamLinkClaim claim;
    CCamSessionGuard guard(TRUE);
    // The erase command takes no number and works on the selected picture. Without this line it
    // would hit whichever one was selected before.
    theCamProtocol.Set_PIC_NUM(n);
    theCamProtocol.Execute_ERASE_SELECT();
}

// Erases at once without asking; the question to the user belongs to the caller, as in
// CQLApp::OnDeleteAll.
void UQLCamera::DeleteAllImages()
{
    CCamLinkClaim claim;
    CCamSessionGuard guard(TRUE);
    theCamProtocol.Execute_ERASE_ALL();
}

void UQLCamera::GetCameraInfo(CameraFrameInfo& standard, CameraFrameInfo& high, CameraInfoRecord& info)
{
    CCamLinkClaim claim;
    CCamSessionGuard guard(TRUE);
    std::string text;
    StepProgress(0, 9);
    theCamProtocol.Get_TYPE(text);
    CopyField(info.type, sizeof info.type, text);
    // A type that fills its field has no terminator, so the lookup gets a copy one byte longer,
    // which ends in zero.
    char type[sizeof info.type + 1] = {};
    std::memcpy(type, info.type, sizeof info.type);
    const int model = LookupCameraModel(type);
    StepProgress(1, 9);
    // The record carries this fixed text as its serial instead of a value read from the camera.
    CopyField(info.serial, sizeof info.serial, "Created by Lumbra");
    StepProgress(2, 9);
    theCamProtocol.Get_Version(text);
    CopyField(info.version, sizeof info.version, text);
    StepProgress(3, 9);
    theCamProtocol.Get_ID(text);
    CopyField(info.id, sizeof info.id, text);
    StepProgress(4, 9);
    info.resolution = static_cast<int32_t>(theCamProtocol.Get_RES());
    StepProgress(5, 9);
    const long freeMemory = theCamProtocol.Get_PIC_FREEMEM();
    StepProgress(6, 9);
    auto fill = [&](CameraFrameInfo& frame, int mode) {
        // The lookups start from the frame's own values, so a value they do not set stays as the
        // caller had it.
        long width = frame.width;
        long height = frame.height;
        long limit = frame.maxBytes;
        GetModelFrameSize(model, mode, &width, &height);
        GetModelSizeLimit(model, mode, freeMemory, &limit);
        frame.width = static_cast<int32_t>(width);
        frame.height = static_cast<int32_t>(height);
        frame.maxBytes = static_cast<int32_t>(limit);
    };
    fill(standard, 1);
    StepProgress(7, 9);
    fill(high, 2);
    StepProgress(8, 9);
}

// Starts its session without the model and battery check. With the self-timer the picture is taken
// only after the full countdown: a cancel there leaves as an exception and skips the exposure. The
// callback is this call's own, apart from those of SetCallbacks.
void UQLCamera::TakePicture(int selfTimer, ProgressFn callback, long data)
{
    CCamLinkClaim claim;
    CCamSessionGuard guard(FALSE);
    if (selfTimer)
        SelfTimer(callback, data);
    theCamProtocol.Execute_TAKE_PIC();
}

void UQLCamera::SelfTimer(ProgressFn callback, long data)
{
    CCamLinkClaim claim;
    CCamSessionGuard guard(FALSE);
    CTickTimer total;
    CTickTimer step;
    try {
        static const struct {
            long light;
            uint32_t limit;
        } phases[] = {{1, 7000}, {2, 10000}};
        for (const auto& phase : phases) {
            for (;;) {
                // Sent again about once a second within a phase, whenever the inner loop ends
                // because of the step timer.
                theCamProtocol.Set_SELF_TIMER_LIGHT(phase.light);
                step.Restart();
                uint32_t elapsed;
                for (;;) {
                    elapsed = total.Elapsed();
                    // Called about every millisecond with the time out of 10000, so a cancel takes
                    // effect quickly; a null callback makes the countdown run through.
                    if (callback != nullptr && callback(elapsed, 10000, data) == 0)
                        Raise(CCamException::cause_UserAbort, __LINE__);
                    if (elapsed >= phase.limit || step.Elapsed() >= 1000)
                        break;
                    Pause(1);
                }
                // Uses the reading that ended the inner loop, so one moment decides both whether
                // to stop waiting and whether the phase is over.
                if (elapsed >= phase.limit)
                    break;
            }
        }
        theCamProtocol.Set_SELF_TIMER_LIGHT(0);
    } catch (...) {
        // The light goes off before the error leaves; a failure of that is dropped.
        try {
            theCamProtocol.Set_SELF_TIMER_LIGHT(0);
        } catch (CException* e) {
            Drop(e);
        } catch (...) {
        }
        throw;
    }
}

void UQLCamera::SetClockTime()
{
    CCamLinkClaim claim;
    CCamSessionGuard guard(TRUE);
    theCamProtocol.Set_TIME(GetCameraTimeNow());
}

long UQLCamera::GetClockTime()
{
    CCamLinkClaim claim;
    CCamSessionGuard guard(TRUE);
    return theCamProtocol.Get_TIME();
}

// Answers from the stored model index without opening a session, so after EndSession it is FALSE
// for every item. Model 5 has items 1 to 3; model 7 has 1 to 4, 6 and 7, but not 5.
int UQLCamera::IsAvairable(int item)
{
    CCamLinkClaim claim;
    switch (g_modelIndex) {
    case 1:
    case 2:
    case 3:
        return item == 1 || item == 2;
    case 4:
    case 5:
    case 6:
        return item >= 1 && item <= 3;
    case 7:
    case 8:
        return (item >= 1 && item <= 4) || item == 6 || item == 7;
    default:
        return FALSE;
    }
}

// Also goes by the stored index alone: models 1 to 6 can, while 7, 8 and the 0 left by EndSession
// give false.
int UQLCamera::CanPreview()
{
    CCamLinkClaim claim;
    return g_modelIndex >= 1 && g_modelIndex <= 6;
}
