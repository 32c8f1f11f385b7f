#pragma once
// The picture loader's camera session and camera operations over the one protocol object
// theCamProtocol: opening a session on a fixed port or by searching the ports, the model,
// battery and memory checks, the session guard, and the operations the application calls
// (settings, counts, thumbnails, pictures, upload, protection, deletion, camera
// information, self-timer, clock).
//
// Threads: the shooting dialog's live-preview worker talks to the camera too, so one
// recursive lock guards the camera link. Every operation, SetCallbacks, StartSession,
// EndSession and a guard's start and end claim it for their own length (never across a
// whole session), so bytes of two threads never interleave, and an operation that runs
// while another thread's session is open works inside that session. A claim that cannot
// get the link within kClaimTimeoutMs (injectable clock) raises camera error 10. The
// protocol's callbacks run only on the thread that installed them; on any other thread the
// link runs without callbacks.
//
// Failures are CCamException, CCommException or CComException, thrown by pointer.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "Camera/CCamProtocol.h"
#include "Image/CameraInfoRecord.h"
#include "Image/IntPoint.h"
#include "ProfileSettings.h"

class CMemoryFile;

// The camera's user settings (the settings dialog edits them).
struct CameraSettings {
    std::string id;
    int32_t hasLcd = 0;
    int32_t lcdBrightness = 0;
    int32_t lcdDateFormat = 0;
    int32_t attachedPowerDown = 0;
    int32_t fieldPowerDown = 0;
    int32_t lcdPowerDown = 0;
    int32_t hasCompression = 0;
    int32_t compression = 0;
};

// One resolution mode of the connected camera.
struct CameraFrameInfo {
    int32_t width = 0;
    int32_t height = 0;
    int32_t maxBytes = 0;  // the largest picture file the camera takes in this mode
};

// The recursive lock of the camera link. Threads that have to wait get it in the order they
// came, so a thread that claims in a loop never starves another. Waiting wakes at least
// every millisecond (real time) and measures its limit on the injectable clock.
class CCamLinkLock {
public:
    // True when the calling thread holds the link within timeoutMs.
    bool TryClaim(uint32_t timeoutMs);
    void Release();
    bool HeldByMe() const;
    int Depth() const;  // of the calling thread's claims

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    std::thread::id m_owner{};
    int m_depth = 0;
    uint64_t m_nextTicket = 0;
    std::set<uint64_t> m_waiting;  // tickets of the waiting threads
};

// Holds the camera link for its lifetime; raises camera error 10 when the link stays busy.
class CCamLinkClaim {
public:
    CCamLinkClaim();
    ~CCamLinkClaim();
    CCamLinkClaim(const CCamLinkClaim&) = delete;
    CCamLinkClaim& operator=(const CCamLinkClaim&) = delete;
};

class UQLCamera {
public:
    using CancelFn = CCamProtocol::CancelFn;
    using ProgressFn = CCamProtocol::ProgressFn;

    static constexpr uint32_t kClaimTimeoutMs = 5000;
    // The diagnostic value that announces an upload to the camera before its picture is sent.
    static constexpr long kUploadSelector = 0x4C4F4144;

    // ---- session ----
    static void SetCallbacks(CancelFn cancelFn, ProgressFn progressFn, long data);
    static void StartSession(int check);
    static void StartSessionAuto(int baudCode);
    static void StartSessionPort(const std::string& portName, int baudCode);
    static void EndSession();
    static void CheckModel();
    static void CheckMemory(int forWriting);
    static int IsProtected();
    static int GetBatteryStatus();
    // The stored progress / cancel callback; camera error 24 when it answers 0.
    static void StepProgress(unsigned long done, unsigned long total);
    static void CheckUserCancel();

    // ---- operations ----
    static void GetSetting(CameraSettings& settings);
    static void SetSetting(const CameraSettings& settings);
    static int GetResolution();
    static void SetResolution(int mode);
    static int GetFlashMode();
    static void SetFlashMode(int mode);
    static int GetMacroMode();  // 1 macro, 2 normal, as the camera reports it
    static void SetMacroMode(int macro);
    static int GetColorMode();
    static void SetColorMode(int mode);
    static IntPoint GetImageFrameSize();  // 0 x 0 for a mode outside 1-3
    static int CountImage();
    static int CountImageSpace();
    static void GetThumbnail(int n, CMemoryFile& stream, int* protect);
    static void GetImage(int n, CMemoryFile& stream);
    static void PutImage(CMemoryFile& jpeg);
    static void SetProtectMode(int n, int protect);
    static void DeleteImage(int n);
    static void DeleteAllImages();
    static void GetCameraInfo(CameraFrameInfo& standard, CameraFrameInfo& high, CameraInfoRecord& info);
    static int GetPreviewTimeout();
    static void TakePicture(int selfTimer, ProgressFn callback, long data);
    static void SelfTimer(ProgressFn callback, long data);
    static void SetClockTime();
    static long GetClockTime();
    static int IsAvairable(int item);
    static int CanPreview();

    // ---- unit state ----
    static uint16_t LastGoodPort();
    static void SetLastGoodPort(uint16_t port);
    static int ModelIndex();
    static CCamLinkLock& LinkLock();
    // Where StartSession reads port and speed: the application points it at its settings
    // record; until then a record with port 0 (search) and speed 3 is used.
    static void SetProfileSource(const ProfileSettings* (*source)());
};

// A session for the length of a block of camera work: opens one (with the model and battery
// check when check is set) only when none is open, and ends it only when it opened it.
class CCamSessionGuard {
public:
    explicit CCamSessionGuard(int check);
    virtual ~CCamSessionGuard();
    CCamSessionGuard(const CCamSessionGuard&) = delete;
    CCamSessionGuard& operator=(const CCamSessionGuard&) = delete;
    void Close(int rethrow);

    int m_bWasOpen = 0;
};
