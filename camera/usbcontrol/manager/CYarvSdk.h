#pragma once
// The camera layer's manager: finds the maker's cameras (driver devices and SCSI generic
// devices whose product identification is in the supported-camera list), opens and closes
// them, and offers one operation per camera register, data register or numbered command,
// each addressed by camera number. A capture can run on a worker thread.
//
// Failures are raised as YarvError: 2 for a camera number that names no camera, 30 for a
// camera busy with an asynchronous capture (no other exchange may run on it meanwhile),
// and the packet protocol's errors unchanged. OpenCamera, CloseCamera and InitTransport
// return their status instead. A device the system would not let this program open or ask
// (too many open files, not enough memory, a lock file in a folder it may not write, or one the
// system refuses for another reason: no locks on its file system, a disk error) is listed all
// the same, and opening it answers YARV_TOO_MANY_FILES, YARV_OUT_OF_MEMORY, YARV_FILE_REFUSED
// or, for the other reasons, YARV_ASPI_REQUEST_FAILED: the reason is the system's, not the
// camera's nor another program's. OpenProblem says in words
// why the last OpenCamera failed, with the file and the system's own words where it has them.
//
// Threads: everything runs on the owner's thread except the worker of an asynchronous
// capture, which touches only its own camera's node (marked busy while it runs) and calls
// the command-done callback from its thread after clearing the busy flag.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "CYarvSdkBase.h"
#include "YarvDeviceSource.h"
#include "YarvSupportedCameraList.h"

class CYarvSdk : public CYarvSdkBase {
public:
    // Bytes sent by the record setters.
    static constexpr std::uint32_t kCaptureBytes = 32;
    static constexpr std::uint32_t kExposureBytes = 20;
    static constexpr std::uint32_t kCustomBytes = 64;
    static constexpr std::size_t kMaxCameraIdBytes = 31;

    // The devices of this machine and the default registry.
    CYarvSdk();
    CYarvSdk(std::shared_ptr<YarvDeviceSource> devices, std::shared_ptr<zel::Registry> registry);
    ~CYarvSdk() override;

    std::int32_t Enumerate() override;
    std::int32_t InitTransport() override;
    std::int32_t OpenCamera(std::int32_t cameraNumber) override;
    // Why the last OpenCamera failed ("the camera cannot be used: its lock file X cannot be
    // opened (Read-only file system)"); empty after one that succeeded.
    const std::string& OpenProblem() const { return m_openProblem; }
    std::int32_t CloseCamera(std::int32_t cameraNumber) override;
    bool StartThread(YarvThreadProc proc, YarvCaptureWork* work) override;

    // Kind 0: command done; kind 1: progress of picture and index reads.
    void SetCallback(int kind, YarvCallback function, std::uintptr_t user);
    std::int32_t IsCameraReady(std::int32_t cameraNumber) const;
    // When the camera's capture worker has cleared the busy flag, waits for the worker to
    // end, so that its command-done callback has been called. Error 2 for no camera.
    void WaitForFinishedWorker(std::int32_t cameraNumber);
    std::string GetCameraName(std::int32_t cameraNumber) const;
    void SetCancel(std::int32_t cameraNumber, std::int32_t value);
    std::uint8_t* Alloc(std::size_t size) { return m_transport.Alloc(size); }
    void Free(std::uint8_t* buffer) { m_transport.Free(buffer); }
    bool Inquiry(zel::scsi::ScsiDevice& device, std::span<std::uint8_t, CYarvScsiTransport::kInquiryLength> data)
    {
        return m_transport.Inquiry(device, data);
    }
    bool IsSupportedCamera(std::string_view productId) const { return m_supported.IsSupported(productId); }

    std::int32_t UseDriveLetters() const { return m_useDriveLetters; }
    void SetUseDriveLetters(std::int32_t value) { m_useDriveLetters = value; }
    std::int32_t CameraCount() const { return m_cameras.Count(); }
    // The node of a camera (2 when there is none); for inspection.
    const CYarvCameraNode& Node(std::int32_t cameraNumber) const;
    // How the transport spends the pause after command 11; for tests.
    CYarvScsiTransport& Transport() { return m_transport; }

    // The first word of a 16-character product identification (leading blanks kept).
    static std::string ShortName(std::string_view productId);

    // --- 32-bit registers ---
    std::int32_t GetResolution(std::int32_t n) { return Get(n, 1); }
    void SetResolution(std::int32_t n, std::int32_t v) { Set(n, 1, v); }
    std::int32_t GetCameraTime(std::int32_t n) { return Get(n, 2); }
    void SetCameraTime(std::int32_t n, std::int32_t v) { Set(n, 2, v); }
    void SetCurrentPicture(std::int32_t n, std::int32_t v) { Set(n, 4, v); }
    std::int32_t GetFlash(std::int32_t n) { return Get(n, 7); }
    void SetFlash(std::int32_t n, std::int32_t v) { Set(n, 7, v); }
    std::int32_t GetPicCount(std::int32_t n) { return Get(n, 10); }
    std::int32_t GetRemainCount(std::int32_t n) { return Get(n, 11); }
    std::int32_t GetPicSize(std::int32_t n) { return Get(n, 12); }
    std::int32_t GetIndexSize(std::int32_t n) { return Get(n, 13); }
    std::int32_t GetWhiteBalance(std::int32_t n) { return Get(n, 20); }
    void SetWhiteBalance(std::int32_t n, std::int32_t v) { Set(n, 20, v); }
    std::int32_t GetPowerSaveHost(std::int32_t n) { return Get(n, 23); }
    void SetPowerSaveHost(std::int32_t n, std::int32_t v) { Set(n, 23, v); }
    std::int32_t GetPowerSaveCamera(std::int32_t n) { return Get(n, 24); }
    void SetPowerSaveCamera(std::int32_t n, std::int32_t v) { Set(n, 24, v); }
    void SetLed(std::int32_t n, std::int32_t v) { Set(n, 30, v); }
    std::int32_t GetFocusMode(std::int32_t n) { return Get(n, 33); }
    void SetFocusMode(std::int32_t n, std::int32_t v) { Set(n, 33, v); }
    std::int32_t GetLCDBrightness(std::int32_t n) { return Get(n, 35); }
    void SetLCDBrightness(std::int32_t n, std::int32_t v) { Set(n, 35, v); }
    std::int32_t GetPowerSaveLCD(std::int32_t n) { return Get(n, 38); }
    void SetPowerSaveLCD(std::int32_t n, std::int32_t v) { Set(n, 38, v); }
    std::int32_t GetProtect(std::int32_t n) { return Get(n, 39); }
    std::int32_t GetTimeFormat(std::int32_t n) { return Get(n, 41); }
    void SetTimeFormat(std::int32_t n, std::int32_t v) { Set(n, 41, v); }
    std::int32_t GetMetering(std::int32_t n) { return Get(n, 70); }
    void SetMetering(std::int32_t n, std::int32_t v) { Set(n, 70, v); }
    std::int32_t GetElectricZoom(std::int32_t n) { return Get(n, 72); }
    void SetElectricZoom(std::int32_t n, std::int32_t v) { Set(n, 72, v); }
    std::int32_t GetFolderCount(std::int32_t n) { return Get(n, 83); }
    void SetFolderNo(std::int32_t n, std::int32_t v) { Set(n, 83, v); }
    std::int32_t GetIsoSpeed(std::int32_t n) { return Get(n, 85); }
    void SetIsoSpeed(std::int32_t n, std::int32_t v) { Set(n, 85, v); }
    std::int32_t GetFocusPosition(std::int32_t n) { return Get(n, 103); }
    void SetFocusPosition(std::int32_t n, std::int32_t v) { Set(n, 103, v); }

    // --- data registers ---
    // Picture (14) and index (15), with progress, straight into the caller's buffer and
    // never past bufferSize bytes (the rest of a longer reply is read and dropped). Return
    // the number of bytes the camera sent.
    std::size_t GetPicture(std::int32_t n, std::size_t bufferSize, std::uint8_t* buffer);
    std::size_t GetIndex(std::int32_t n, std::size_t bufferSize, std::uint8_t* buffer);
    // Texts (22, 79, 84) into the 32-byte text buffer, cleared first, at most 31 bytes and
    // always ended by NUL.
    const char* GetCameraID(std::int32_t n) { return GetText(n, 22); }
    const char* GetFileName(std::int32_t n) { return GetText(n, 79); }
    const char* GetFolderName(std::int32_t n) { return GetText(n, 84); }
    // At most the first 31 bytes, no terminator.
    void SetCameraID(std::int32_t n, std::string_view text);
    // The whole text, no terminator.
    void SetFolderName(std::int32_t n, std::string_view text);
    // Records: the camera's bytes into the caller's record, never past capacity; the
    // number of bytes the camera sent.
    std::size_t GetCameraProp(std::int32_t n, std::uint8_t* record, std::size_t capacity) { return GetRecord(n, 46, record, capacity); }
    std::size_t GetPictureProp(std::int32_t n, std::uint8_t* record, std::size_t capacity) { return GetRecord(n, 47, record, capacity); }
    std::size_t GetMemoryProp(std::int32_t n, std::uint8_t* record, std::size_t capacity) { return GetRecord(n, 67, record, capacity); }
    std::size_t GetPicTagProp(std::int32_t n, std::uint8_t* record, std::size_t capacity) { return GetRecord(n, 74, record, capacity); }
    std::size_t GetCaptureProp(std::int32_t n, std::uint8_t* record, std::size_t capacity) { return GetRecord(n, 87, record, capacity); }
    std::size_t GetFolderProp(std::int32_t n, std::uint8_t* record, std::size_t capacity) { return GetRecord(n, 91, record, capacity); }
    std::size_t GetExposureProp(std::int32_t n, std::uint8_t* record, std::size_t capacity) { return GetRecord(n, 102, record, capacity); }
    std::size_t GetCustomValue(std::int32_t n, std::uint8_t* record, std::size_t capacity) { return GetRecord(n, 124, record, capacity); }
    // The setters send exactly 32, 20 and 64 bytes of the record.
    void SetCaptureProp(std::int32_t n, const std::uint8_t* record) { SetRecord(n, 87, record, kCaptureBytes); }
    void SetExposureProp(std::int32_t n, const std::uint8_t* record) { SetRecord(n, 102, record, kExposureBytes); }
    void SetCustomValue(std::int32_t n, const std::uint8_t* record) { SetRecord(n, 124, record, kCustomBytes); }
    // Fractions (69, 71): get gives the numerator; set sends the value and 10.
    std::int32_t GetExpoBias(std::int32_t n) { return GetFraction(n, 69); }
    void SetExpoBias(std::int32_t n, std::int32_t v) { SetFraction(n, 69, v); }
    std::int32_t GetOpticalZoom(std::int32_t n) { return GetFraction(n, 71); }
    void SetOpticalZoom(std::int32_t n, std::int32_t v) { SetFraction(n, 71, v); }

    // --- numbered commands ---
    void EraseLast(std::int32_t n) { Command(n, 0, 0); }
    void EraseAll(std::int32_t n) { Command(n, 1, 0); }
    // Immediate 0: runs command 2 before returning. Otherwise on a worker thread (the camera
    // is busy until it ends, then the command-done callback is called from that thread),
    // or before returning when no thread can be started. A camera already busy gives 30.
    void Capture(std::int32_t n, std::int32_t immediate);
    void Preview(std::int32_t n) { Command(n, 5, 0); }
    void ErasePicture(std::int32_t n) { Command(n, 7, 0); }
    void SetLcdMode(std::int32_t n, std::int32_t mode) { Command(n, 8, static_cast<std::uint8_t>(mode)); }
    void SetProtect(std::int32_t n, std::int32_t value) { Command(n, 9, static_cast<std::uint8_t>(value)); }

private:
    // The node of a camera, or error 2.
    CYarvCameraNode& Find(std::int32_t cameraNumber) const;
    // The node of a camera that may start an exchange: error 2, or 30 while it is busy.
    CYarvCameraNode& ExchangeNode(std::int32_t cameraNumber) const;
    std::int32_t Get(std::int32_t n, std::uint32_t reg);
    void Set(std::int32_t n, std::uint32_t reg, std::int32_t value);
    void Command(std::int32_t n, std::uint32_t command, std::uint8_t parameter);
    const char* GetText(std::int32_t n, std::uint32_t dataRegister);
    std::size_t GetRecord(std::int32_t n, std::uint32_t dataRegister, std::uint8_t* record, std::size_t capacity);
    void SetRecord(std::int32_t n, std::uint32_t dataRegister, const std::uint8_t* record, std::uint32_t length);
    std::int32_t GetFraction(std::int32_t n, std::uint32_t dataRegister);
    void SetFraction(std::int32_t n, std::uint32_t dataRegister, std::int32_t value);

    // What a probe of a device found.
    enum class Probe {
        Absent,    // it cannot be opened: no device is there (for a driver device: nobody serves it)
        Refused,   // the system refused what asking it needs (too many open files, its lock
                   // file): it may be a camera, but this program cannot tell now (the error
                   // number is kept)
        Silent,    // opened, but it did not answer INQUIRY
        Busy,      // another program kept it for the whole time-out: it could not be asked
        Answered,  // productId holds its product identification
    };
    // Asks a device its product identification; `node` (the device's node, if it has one)
    // learns of a time-out, and right after one the device is not waited for again. For a
    // refusal, *systemError learns the system's error number; unless it answered, *why says
    // what kept it from answering ("its lock file X cannot be opened (Read-only file system)").
    Probe ProbeDevice(const std::string& path, std::string& productId, CYarvCameraNode* node, int* systemError,
                      std::string* why);
    std::int32_t EnumerateDriverDevices(std::vector<std::unique_ptr<CYarvCameraNode>>& previous);
    std::int32_t EnumerateGenericDevices(std::vector<std::unique_ptr<CYarvCameraNode>>& previous);
    // A node for the path: the previous pass's node of that path (kept open) or a new one.
    static std::unique_ptr<CYarvCameraNode> NodeFor(const std::string& path,
                                                    std::vector<std::unique_ptr<CYarvCameraNode>>& previous);

    static void YarvCaptureThreadProc(YarvCaptureWork* work);

    std::int32_t m_useDriveLetters = 0;
    std::string m_openProblem;  // why the last OpenCamera failed
    std::shared_ptr<YarvDeviceSource> m_devices;
    YarvSupportedCameraList m_supported;
};
