#pragma once
// The camera layer's manager as the control sees it: the camera list, a 32-byte buffer for
// text registers and the SCSI transport, with the operations every manager provides.

#include <cstdint>
#include <memory>

#include "CYarvCameraList.h"
#include "CYarvScsiTransport.h"

class CYarvSdk;

// What an asynchronous capture's worker needs; made by Capture, consumed by the worker.
struct YarvCaptureWork {
    std::int32_t cameraNumber = 0;
    std::int32_t command = 2;
    CYarvSdk* manager = nullptr;
    // The camera's node, found on the caller's thread: the worker never searches the list,
    // which the caller's thread may rebuild meanwhile.
    CYarvCameraNode* node = nullptr;
    // The command-done callback as it was when the capture started.
    YarvCallback commandDone = nullptr;
    std::uintptr_t commandDoneUser = 0;
};

using YarvThreadProc = void (*)(YarvCaptureWork* work);

class CYarvSdkBase {
public:
    static constexpr std::size_t kTextBufferSize = 32;

    CYarvSdkBase() = default;
    virtual ~CYarvSdkBase() = default;
    CYarvSdkBase(const CYarvSdkBase&) = delete;
    CYarvSdkBase& operator=(const CYarvSdkBase&) = delete;

    // The number of cameras found by this pass.
    virtual std::int32_t Enumerate() = 0;
    // 0, or the camera layer's error number (29) when discovery cannot be prepared.
    virtual std::int32_t InitTransport() = 0;
    // 0, 2 (no such camera, or its device went away), 30 (busy), 33 to 35 (the system refused
    // the device or its lock file), 5 (a device that is no supported camera) or 32 (the open
    // failed otherwise); never the errno value of a failed open, which reads as another number.
    virtual std::int32_t OpenCamera(std::int32_t cameraNumber) = 0;
    // 0, 2 or 30.
    virtual std::int32_t CloseCamera(std::int32_t cameraNumber) = 0;
    // Starts proc on a new thread with the work record (which it takes over); false when no
    // thread could be started (the record is then the caller's again).
    virtual bool StartThread(YarvThreadProc proc, YarvCaptureWork* work) = 0;

protected:
    CYarvCameraList m_cameras;
    char m_text[kTextBufferSize] = {};
    CYarvScsiTransport m_transport;
};
