#pragma once
// The simulated serial camera: the camera's side of the maker's block protocol, byte for
// byte, fed with what the host writes and answering with what the camera would write.
//
// Value items, execute codes and data codes are tabled in README.md (the maker's own codes
// and the codes of our own that the serial control needs beyond them). The camera holds
// real pictures (JPEG with EXIF or TIFF, by resolution code; picture 0 is the last preview),
// keeps an exchange log (one record per operation), a wire log (every frame each way), and
// in strict mode a list of protocol violations by the host. Faults: SerialCameraFault.
//
// It is driven by SerialCameraLine (a pseudo-terminal) in tests and by the daemon
// korvath-serialsim; everything here is single-threaded and guarded by the caller.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "SerialBlock.h"
#include "SerialCameraFault.h"

namespace korvath::serialsim {

// What the camera writes: bytes, after a pause of delayMs.
struct CameraOutput {
    int delayMs = 0;
    std::vector<std::uint8_t> bytes;
};

struct SerialExchange {
    std::string op;       // "Wake", "Set", "Get", "Execute", "SendData", "ReceiveData", "Cancel", "Speed"
    int code = -1;        // command code
    std::int64_t value = 0;
    std::string answer;   // "ACK", "NAK", "DC1", "CAN", "value", "blocks", "none", "more time", "ENQ"
};

struct SerialPicture {
    std::vector<std::uint8_t> bytes;
    std::string fileName;
    std::int32_t resolution = 1;
    std::int32_t tags[19] = {};
    std::vector<std::uint8_t> thumbnail;  // made on first request
    bool protect = false;                 // protected pictures survive erase-all
    bool isTemplate = false;              // its block's type is "TMPL"
    int panoramaDirection = 0;            // 1-4 for a shot of a panorama series, else 0
    int panoramaIndex = 0;                // its place in the series, from 1
    bool macro = false;                   // taken in close-up focus
    bool withoutThumbnail = false;        // the camera has no thumbnail of it (size 0)
};

class SimulatedSerialCamera {
public:
    struct Options {
        int pictures = 3;
        bool strict = false;
        bool fullSize = false;                 // pictures at their real size (else an eighth)
        std::string type = "WT2NA";            // the camera's type id
        std::string id = "KORVATH-S1";         // the camera ID
        std::string maker = "KORVATH DIGITAL";
        std::string version = "2.10";
    };

    SimulatedSerialCamera();
    explicit SimulatedSerialCamera(const Options& options);

    // Bytes from the host; returns what the camera writes in answer, in order.
    std::vector<CameraOutput> Receive(const std::uint8_t* data, std::size_t size);

    // --- set-up and inspection ---
    void AddFault(const SerialCameraFault& fault) { m_faults.push_back(fault); }
    void ClearFaults() { m_faults.clear(); }
    void AddPicture(std::vector<std::uint8_t> bytes, std::int32_t resolution = 1);
    void AddPictures(int count);
    // Picture number loses its thumbnail: its thumbnail size reads 0 and no data is served.
    void RemoveThumbnail(int number);
    // Template pictures: JPEG whose block's type is "TMPL".
    void AddTemplates(int count);
    // A panorama series of `count` shots (2-255) panned in `direction` (1 right, 2 left, 3 and
    // 4 the same with the camera on its side): overlapping crops of one scene whose blocks
    // carry the direction and the index from 1 in user-area bytes 226 and 227.
    void AddPanorama(int count, int direction);
    std::size_t PictureCount() const { return m_pictures.size(); }
    const SerialPicture* Picture(int number) const;
    std::int32_t Value(int code) const;
    void SetValue(int code, std::int32_t value) { m_values[code] = value; }
    const std::string& Id() const { return m_id; }
    void SetId(const std::string& id) { m_id = id; }
    void SetType(const std::string& type);
    void SetMaker(const std::string& maker) { m_options.maker = maker; }
    // The picture loader's model the type code names (1 "WQ1 " .. 8 "YMKB"), 0 for another
    // camera. A model without an LCD refuses the LCD items, one without a compression
    // setting refuses the compression item (value items only; execute codes are not
    // affected).
    int LoaderModel() const { return m_loaderModel; }
    // The memory card's type in the memory-information record (1 writable, 2 write-protected,
    // anything else no usable card); the memory status itself is value item 0x41.
    void SetCardType(int type) { m_cardType = type; }
    int CardType() const { return m_cardType; }
    // The memory's capacity in bytes in the memory-information record (32 MB at the start).
    void SetCapacity(std::int32_t bytes) { m_capacity = bytes; }
    std::int32_t Capacity() const { return m_capacity; }
    // A camera that announces a size it does not hold: the size item (0x0C picture, 0x0D
    // thumbnail) answers `size` for every picture from now on, while the data served stay the
    // picture's own. ForgetAnnouncedSize gives the item the real sizes back.
    void AnnounceSize(int code, std::int32_t size) { m_announced[code] = size; }
    void ForgetAnnouncedSize(int code) { m_announced.erase(code); }
    // A picture sent by the host and not yet committed (empty for none).
    const std::vector<std::uint8_t>& PendingUpload() const { return m_upload; }
    // The capability table: a command code the camera does not have is refused with DC1 in
    // every class (the maker's models differ in what they offer). All codes start supported.
    void SetSupported(int code, bool supported);
    bool Supported(int code) const { return m_unsupported.count(code) == 0; }
    // The values a set of an item takes; a set with another value is refused with DC1, or,
    // with keep, acknowledged while the item keeps its value (as a camera that stays at its
    // nearest setting). An item without a list (the start, or an empty list) takes any value.
    void SetAccepted(int code, std::vector<std::int32_t> values, bool keep = false);
    bool InSession() const { return m_session; }
    int LineSpeedCode() const { return m_speedCode; }

    std::vector<SerialExchange> TakeLog();
    std::vector<std::string> TakeWire();      // "> hex" from the host, "< hex" to it
    std::vector<std::string> Violations() const { return m_violations; }

private:
    enum class State { Idle, AwaitValueAck, AwaitBlockAck, ReceivingData };

    void OnControl(std::uint8_t b, std::vector<CameraOutput>& out);
    void OnCommand(const HostFrame& frame, std::vector<CameraOutput>& out);
    void OnData(const HostFrame& frame, std::vector<CameraOutput>& out);
    void SetCommand(int code, std::int32_t value, bool speedFrame, std::vector<CameraOutput>& out);
    void GetCommand(int code, std::vector<CameraOutput>& out);
    void ExecuteCommand(int code, int argument, std::vector<CameraOutput>& out);
    void ReceiveCommand(int code, std::vector<CameraOutput>& out);
    void FinishSentData();

    // The first fault of a kind that applies now (counting its occasion), or null.
    SerialCameraFault* TakeFault(SerialCameraFault::Kind kind, int code);
    void Send(std::vector<CameraOutput>& out, std::vector<std::uint8_t> bytes, int delayMs = 0);
    void SendBlock(std::vector<CameraOutput>& out);
    void Log(std::string op, int code, std::int64_t value, std::string answer);
    void Violation(const std::string& text);
    void TakePicture(bool preview);
    bool ItemMissing(int code) const;
    std::vector<std::uint8_t> MemoryInfoRecord() const;
    std::vector<std::uint8_t> MakePictureBytes(std::int32_t resolution, int number, bool preview) const;
    // Stores a picture the camera made: a JPEG gets its thumbnail as JFXX segment and the
    // picture-information block as APP12 segment; a TIFF is stored as it is.
    void AddCameraPicture(std::vector<std::uint8_t> plain, std::vector<std::uint8_t> thumbnail, std::int32_t resolution,
                          bool isTemplate, int panoramaDirection, int panoramaIndex);
    // The records of data codes 0x2D, 0x2E and 0x2F.
    std::vector<std::uint8_t> FunctionRecord() const;
    std::vector<std::uint8_t> SettingRecord() const;
    std::vector<std::uint8_t> PictureInfoRecord(const SerialPicture& picture) const;
    // The thumbnail JPEG of a stored picture (made on first request; empty for none).
    const std::vector<std::uint8_t>& ThumbnailOf(int number);
    std::vector<std::uint8_t> MakeThumbnail(int number) const;

    Options m_options;
    HostFrameReader m_reader;
    std::map<int, std::int32_t> m_values;
    std::set<int> m_unsupported;
    std::map<int, std::pair<std::set<std::int32_t>, bool>> m_accepted;  // values, keep
    std::vector<SerialPicture> m_pictures;  // m_pictures[0] is the preview
    std::vector<SerialCameraFault> m_faults;
    std::string m_id;
    bool m_session = false;
    int m_speedCode = 0;
    State m_state = State::Idle;
    std::vector<std::uint8_t> m_sending;    // data of a transfer to the host
    std::size_t m_sendOffset = 0;
    std::uint8_t m_sendBlock = 0;
    std::vector<std::uint8_t> m_lastBlock;  // the block awaiting ACK (resent on NAK)
    int m_receiveCode = -1;                 // code of a transfer from the host
    std::vector<std::uint8_t> m_received;
    std::uint8_t m_expectBlock = 0;
    std::vector<SerialExchange> m_log;
    std::vector<std::string> m_wire;
    std::vector<std::string> m_violations;
    int m_nextNumber = 1;
    int m_loaderModel = 0;
    int m_cardType = 1;
    std::int32_t m_capacity = 32 * 1024 * 1024;
    std::map<int, std::int32_t> m_announced;  // size item -> the size it answers
    std::vector<std::uint8_t> m_upload;     // sent with 0x1D, kept until the commit 0x0B
};

// Codes of the value items, execute commands and data transfers (README.md).
namespace code {
constexpr int kCompression = 0x00, kResolution = 0x01, kTime = 0x02, kExposure = 0x03, kPicNum = 0x04,
              kColorMode = 0x06, kFlash = 0x07, kPictureCount = 0x0A, kRemaining = 0x0B, kPictureSize = 0x0C,
              kThumbSize = 0x0D, kBattery = 0x10, kComSpeed = 0x11, kReady = 0x12, kAttachedPowerDown = 0x17,
              kFieldPowerDown = 0x18, kFreeMemory = 0x1C, kFocusMode = 0x21, kLcdMode = 0x22, kLcdBrightness = 0x23,
              kLcdPowerDown = 0x26, kSelfTimerLight = 0x1E, kDiagLong = 0x20, kProtectMode = 0x27,
              kLcdContrast = 0x24, kLcdDateFormat = 0x29, kMemoryStatus = 0x41;
// Our own value items.
constexpr int kIso = 0x50, kMetering = 0x51, kWhiteBalance = 0x52, kBias = 0x53, kOpticalZoom = 0x54,
              kDigitalZoom = 0x55, kFocusPosition = 0x56, kProgram = 0x57, kAperture = 0x58, kShutter = 0x59,
              kCaptureFlag = 0x5A, kBurstCount = 0x5B;
// Execute.
constexpr int kEraseLast = 0x00, kEraseAll = 0x01, kTakePicture = 0x02, kTakePreview = 0x05, kEraseSelected = 0x07,
              kProtect = 0x09, kCommitUpload = 0x0B;
// Data.
constexpr int kPictureBuffer = 0x0E, kThumbBuffer = 0x0F, kId = 0x16, kVersion = 0x1A, kType = 0x1B, kMaker = 0x30,
              kUpload = 0x1D, kMemoryInfo = 0x43, kFunctions = 0x2D, kSettings = 0x2E, kPictureInfo = 0x2F;
// The diagnostic value (item 0x20) that must precede a commit of an uploaded picture.
constexpr std::int32_t kUploadSelector = 0x4C4F4144;
// Our own data replies.
constexpr int kFileName = 0x60, kTagRecord = 0x61, kStatusRecord = 0x62;
}  // namespace code

}  // namespace korvath::serialsim
