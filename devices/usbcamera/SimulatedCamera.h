#pragma once
// A Korvath USB camera in software, below the SCSI seam: it answers INQUIRY and the vendor
// commands 0xC0 .. 0xC4 byte for byte, parses the host's frames and builds its own packets
// (it shares no code with the host's side of the wire), and holds the camera's registers,
// data registers, records and pictures. Faults can be scripted; every operation is logged.
// All members are safe to call from several threads (one lock).

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "CameraModelProfile.h"
#include "CaptureSettings.h"
#include "ExchangeRecord.h"
#include "FaultScript.h"

namespace korvath::sim {

// The camera's answer to one SCSI command.
struct SimReply {
    std::uint8_t status = 0;           // SCSI status (2: check condition)
    std::vector<std::uint8_t> sense;   // fixed-format sense data with a check condition
    std::uint16_t hostStatus = 0;      // 1: the device is gone
    std::vector<std::uint8_t> data;    // data in; more than asked for under the extra-bytes fault
    std::chrono::milliseconds delay{0};  // how long the camera holds this answer
};

struct SimPicture {
    std::vector<std::uint8_t> bytes;
    CaptureSettings settings;
    std::string fileName;
    bool protect = false;
};

class SimulatedCamera {
public:
    struct Options {
        std::string profile = "generic";
        int pictures = 0;            // pictures on the card at start
        bool fast = true;            // small pictures (an eighth of the size each way)
        bool strict = false;         // refuse commands out of the exchange order
        std::uint32_t readBlock = 0x8000;  // bytes per data packet the camera sends
        int cardCapacity = 200;      // pictures the card holds
        int battery = 100;
        int captureMs = 0;           // time a capture takes (the completion is held this long)
        std::string cameraId;        // empty: "KORVATH-<index>"
        int deviceIndex = 0;
        std::function<std::int64_t()> clock;  // host seconds since 1970; default: the system clock
    };

    explicit SimulatedCamera(Options options);
    SimulatedCamera(const SimulatedCamera&) = delete;
    SimulatedCamera& operator=(const SimulatedCamera&) = delete;

    // One SCSI command: the command block, the data out, and the length of data in asked for.
    SimReply Handle(std::span<const std::uint8_t> cdb, std::span<const std::uint8_t> dataOut,
                    std::uint32_t dataInLength);

    // --- control ---
    void AddFault(const CameraFault& fault);
    void ClearFaults();
    std::vector<ExchangeRecord> Log() const;  // closed records and the open one
    void ClearLog();
    std::vector<std::string> Violations() const;
    void Unplug();
    void Replug();
    // As a host that went away inside an exchange (killed after it sent a register read of
    // the picture count, before it read the status): C0 and C1 come, nothing more.
    void AbandonAfterSend();
    bool Plugged() const;
    void SetPcControlMode(bool on);
    bool PcControlMode() const;
    void SetStrict(bool on);
    void SetReadBlock(std::uint32_t bytes);
    void SetCardCapacity(int pictures);
    void SetBattery(int level);
    void SetCaptureMs(int ms);
    void SetFast(bool on);

    // --- state ---
    const CameraModelProfile& Profile() const { return m_profile; }
    int PictureCount() const;
    // Appends a picture taken now with the current settings (or with the given bytes).
    int AddPicture();
    int AddPicture(std::vector<std::uint8_t> bytes, const std::string& extension = "JPG");
    // The next picture a capture takes holds these bytes (any bytes, none included) instead of
    // a picture made from the settings; the capture after it makes its own again.
    void SetNextPicture(std::vector<std::uint8_t> bytes, const std::string& extension = "JPG");
    // Erases stored picture `number` (from 1) as the camera's own buttons do, outside any
    // program's exchange: the pictures after it move up. False when there is none.
    bool ErasePicture(int number);
    std::vector<std::uint8_t> PictureBytes(int number) const;  // 0: the preview
    std::int32_t RegisterValue(int reg) const;                // as the camera would answer it
    void SetRegisterValue(int reg, std::int32_t value);       // bypasses the camera's checks
    CaptureSettings CurrentSettings() const;
    int LcdMode() const;
    std::string CameraId() const;

private:
    enum class Phase { Idle, Started, Sent, Announced, Received };
    struct OutPacket {
        std::vector<std::uint8_t> bytes;
        std::string name;
        bool final = false;   // the operation ends when this has been read
        int delayMs = 0;
        int extra = 0;
    };
    enum class Activity { None, Register, Command, Write, Read };

    // wire
    SimReply Refuse(std::uint8_t senseKey, std::uint8_t asc, const std::string& why);
    bool CheckOrder(std::uint8_t opcode, SimReply& reply);
    void OnStart(std::span<const std::uint8_t> data);
    void OnFrame(std::span<const std::uint8_t> frame);
    void OnCommandPacket(std::uint8_t type, std::uint8_t number, std::span<const std::uint8_t> payload);
    void OnFollowingBlock(std::uint8_t flag, std::uint8_t index, std::span<const std::uint8_t> bytes);
    void OnAcknowledge();
    SimReply OnPending();
    SimReply OnReceive(std::uint32_t length);
    SimReply OnStatus();
    void Queue(std::vector<std::uint8_t> packet, const std::string& name, bool final, const std::string& op,
               int number);
    void QueueAnswer(std::uint8_t code, bool final, const std::string& op, int number);
    void QueueNextReadBlock();
    std::vector<std::uint8_t> AnswerPacket(std::uint8_t code) const;
    std::vector<std::uint8_t> ValuePacket(std::int32_t value, bool corrupt) const;
    std::vector<std::uint8_t> DataPacket(std::uint8_t flag, std::uint8_t index, std::span<const std::uint8_t> bytes,
                                         int checksumMode) const;
    void BeginRecord(const std::string& op, int number);
    void CloseRecord();
    void Note(const std::string& violation);
    void ResetExchange();
    void CommitPendingWrite();

    // camera
    std::int64_t CameraTime() const;
    std::uint8_t SetRegister(int reg, std::int32_t value);
    std::int32_t GetRegister(int reg) const;
    std::uint8_t RunCommand(int command, std::uint8_t parameter, int& holdMs);
    std::vector<std::uint8_t> ReadData(int reg) const;
    std::uint8_t WriteData(int reg, const std::vector<std::uint8_t>& bytes);
    std::vector<SimPicture>& Pictures();
    const std::vector<SimPicture>& Pictures() const;
    const SimPicture* CurrentPicture() const;
    int Remaining() const;
    int TakePicture(bool preview);
    std::string NextFileName(const std::string& extension);
    std::vector<std::uint8_t> InquiryData() const;

    mutable std::recursive_mutex m_mutex;
    Options m_options;
    CameraModelProfile m_profile;
    FaultScript m_faults;
    bool m_plugged = true;
    int m_unplugAfter = 0;
    bool m_pcControl = true;

    // exchange state
    Phase m_phase = Phase::Idle;
    std::deque<OutPacket> m_outbox;
    std::optional<OutPacket> m_deferred;  // the completion of a command still running
    bool m_expectAck = false;
    bool m_closeAfterStatus = false;
    Activity m_activity = Activity::None;
    int m_activityNumber = -1;
    std::vector<std::uint8_t> m_writeData;
    std::uint8_t m_writeNextIndex = 1;
    bool m_pendingCommit = false;  // a full first block of a picture write, not yet kept
    std::vector<std::uint8_t> m_readData;
    std::size_t m_readOffset = 0;
    std::uint8_t m_readIndex = 0;
    bool m_readLastSent = false;
    std::vector<std::string> m_pendingCdbs;
    std::optional<ExchangeRecord> m_record;
    std::vector<ExchangeRecord> m_log;
    std::vector<std::string> m_violations;

    // camera state
    std::map<int, std::int32_t> m_registers;
    std::int64_t m_timeBase = 0;
    std::int64_t m_clockBase = 0;
    std::int32_t m_currentPicture = 1;
    std::int32_t m_biasTenths = 0;
    std::int32_t m_zoom = 0;
    std::int32_t m_lcdMode = 0;
    std::string m_cameraId;
    std::string m_folderName = "100KORVA";
    std::vector<std::int32_t> m_captureProp;   // 8 values
    std::vector<std::int32_t> m_exposureProp;  // 5 values
    std::vector<std::uint8_t> m_customValue;   // 64 bytes
    std::vector<SimPicture> m_card;
    std::vector<SimPicture> m_buffer;          // buffer mode: the one picture in the camera's memory
    std::optional<SimPicture> m_preview;
    struct NextPicture {
        std::vector<std::uint8_t> bytes;
        std::string extension;
    };
    std::optional<NextPicture> m_nextPicture;  // what the next capture stores
    int m_nextFileNumber = 1;
};

}  // namespace korvath::sim
