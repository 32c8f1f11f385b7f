#pragma once
// The camera link: the device primitives (abstract, in slot order) and, written only
// against them, the camera's packet protocol of registers, data registers and numbered
// commands. Failures are raised as YarvError with a tagYARV_ERROR number.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "CYarvCameraNode.h"

// Notification of the camera layer: (camera number, camera node or none, user value).
using YarvCallback = void (*)(std::int32_t cameraNumber, CYarvCameraNode* node, std::uintptr_t user);

class CYarvTransport {
public:
    // Control bytes.
    static constexpr std::uint8_t ACK = 0x06;
    static constexpr std::uint8_t ENQ = 0x05;
    static constexpr std::uint8_t DC1 = 0x11;
    static constexpr std::uint8_t NAK = 0x15;
    static constexpr std::uint8_t CAN = 0x18;
    // Packet types of the command packet.
    static constexpr std::uint8_t kSetRegister = 0;
    static constexpr std::uint8_t kGetRegister = 1;
    static constexpr std::uint8_t kCommand = 2;
    static constexpr std::uint8_t kDataWrite = 5;
    static constexpr std::uint8_t kDataRequest = 6;
    // Block flags of data blocks.
    static constexpr std::uint8_t kFirstBlock = 1;
    static constexpr std::uint8_t kMiddleBlock = 2;
    static constexpr std::uint8_t kLastBlock = 3;
    // Data writes travel in blocks of at most this many bytes.
    static constexpr std::uint32_t kWriteBlock = 0x7FFF;
    // A camera packet never exceeds this (a 16-bit block length plus framing); a longer
    // announcement is a bad response, not a reason to allocate gigabytes.
    static constexpr std::uint32_t kMaxPacket = 0x10000 + 70;
    // Receive buffers have this much zero-filled room after the announced length.
    static constexpr std::uint32_t kReceiveSlack = 70;
    // How long an operation waits for another program's operation on the same camera to end
    // (the time-out of one device command) before it gives up with YARV_CAMERA_BUSY.
    static constexpr std::uint32_t kExclusiveTimeoutMs = 45000;
    // After such a time-out, the operations on that camera that clean up after the failed
    // action (what the program does at once, each following the one before within
    // kCleanUpGapMs, and at most kQuickAfterBusyMs after the time-out) try once instead of
    // waiting. An operation that comes after a pause (the user read the error and tries
    // again, a script retries) starts a new action: it waits its turn.
    static constexpr long long kQuickAfterBusyMs = 10000;
    static constexpr long long kCleanUpGapMs = 2000;
    // The register that holds the number of pictures.
    static constexpr std::uint32_t kPictureCountRegister = 10;

    CYarvTransport() = default;
    virtual ~CYarvTransport() = default;
    CYarvTransport(const CYarvTransport&) = delete;
    CYarvTransport& operator=(const CYarvTransport&) = delete;

    // --- primitives, in slot order ---
    virtual std::uint8_t* Alloc(std::size_t size) = 0;  // zero-filled, or none
    virtual void Free(std::uint8_t* buffer) = 0;
    virtual void StartExchange(CYarvCameraNode& node, std::uint32_t unused) = 0;
    virtual void SendByte(CYarvCameraNode& node, std::uint8_t controlByte) = 0;
    // Sends one block of a data write; reads the block through *data and leaves the
    // pointer as it found it.
    virtual void SendDataPacket(CYarvCameraNode& node, std::uint32_t dataRegister, std::uint8_t type,
                                std::uint8_t blockFlag, std::uint32_t blockIndex, std::uint32_t blockLength,
                                const std::uint8_t* const* data) = 0;
    virtual void SendCommandPacket(CYarvCameraNode& node, std::uint32_t number, std::uint8_t type,
                                   std::uint32_t payloadLength, const std::uint8_t* payload) = 0;
    // Reads the camera's pending packet of `size` bytes into a new zero-filled buffer of
    // size + 70 bytes stored in *packet (the caller frees it); 1 on success, 0 when no
    // buffer could be had (then *packet is none).
    virtual int ReceivePacket(CYarvCameraNode& node, std::uint32_t size, std::uint8_t** packet) = 0;
    virtual void ReadStatus(CYarvCameraNode& node) = 0;
    virtual std::uint32_t PendingLength(CYarvCameraNode& node) = 0;

    // --- callbacks ---
    // Kind 0: command done; kind 1: progress of picture and index reads; others ignored.
    void SetCallback(int kind, YarvCallback function, std::uintptr_t user);
    YarvCallback CommandDoneCallback() const { return m_commandDone; }
    std::uintptr_t CommandDoneUser() const { return m_commandDoneUser; }

    // How the 10-second pause after command 11 is spent; replaceable for tests.
    void SetSleeper(std::function<void(std::chrono::milliseconds)> sleeper) { m_sleep = std::move(sleeper); }
    // How a wait for another program's picture claim keeps time and pauses; replaceable for
    // tests (no real waiting there).
    void SetClaimTiming(std::function<long long()> nowMs, std::function<void(int ms)> pause)
    {
        m_claimNow = std::move(nowMs);
        m_claimPause = std::move(pause);
    }
    // Gives up this program's claim on the camera's current picture (the camera is closed).
    void EndClaim(CYarvCameraNode& node);
    // Another program kept this camera for a whole time-out not longer ago than
    // kQuickAfterBusyMs, and the program's operations on it have followed one another since
    // without a pause of kCleanUpGapMs: what the program does now cleans up after that
    // failure, and the camera is not waited for again (one try).
    bool RecentlyRefused(const CYarvCameraNode& node) const;
    // Notes such a time-out.
    void NoteRefused(CYarvCameraNode& node) const;
    // Notes a refusal of one try in the clean-up: it continues the clean-up (the next step may
    // follow within kCleanUpGapMs) but is no time-out, so it never prolongs kQuickAfterBusyMs.
    void NoteQuickRefusal(CYarvCameraNode& node) const;

    // --- packet protocol ---
    static std::uint8_t ReplyCode(const std::uint8_t* packet) { return packet[64]; }
    // Kind 0: a register value; kind 1: a data packet; any other kind is false. `size` is
    // the number of bytes the camera sent; every field tested must lie within them.
    static bool CheckPacket(const std::uint8_t* packet, std::uint32_t size, int kind);
    static std::int32_t PacketValue(const std::uint8_t* packet);

    void SetRegister(std::int32_t cameraNumber, CYarvCameraNode& node, std::uint32_t reg, std::int32_t value);
    std::int32_t GetRegister(std::int32_t cameraNumber, CYarvCameraNode& node, std::uint32_t reg);
    void SendCommand(std::int32_t cameraNumber, CYarvCameraNode& node, std::uint32_t command, std::uint8_t parameter);
    void SetData(std::int32_t cameraNumber, CYarvCameraNode& node, std::uint32_t dataRegister, std::uint32_t length,
                 const std::uint8_t* data);
    // Reads a data register block after block into destination, never past capacity: bytes
    // the camera sends beyond it are read, acknowledged and dropped. Returns the number of
    // bytes the camera sent (more than capacity when the reply did not fit).
    std::size_t GetData(std::int32_t cameraNumber, CYarvCameraNode& node, std::uint32_t dataRegister,
                        std::uint8_t* destination, std::size_t capacity, int progress);

private:
    class Packet;
    class Exclusive;
    // What an operation does with the camera's current picture.
    enum class Use {
        Other,    // nothing
        Select,   // chooses it (register 4)
        Picture,  // uses it: name, size, bytes, properties, protection
        Erase,    // erases it: uses it, and the sequence is over
        Ends,     // changes the pictures or the current one (capture, preview, erase last/all)
    };
    static Use UseOfRegister(std::uint32_t reg, bool set);
    static Use UseOfCommand(std::uint32_t command);
    static Use UseOfData(std::uint32_t dataRegister);
    // After a missed register value or data packet: the camera still waits for its
    // acknowledgement, which goes out before anything else.
    void AcknowledgeMissed(CYarvCameraNode& node);
    // Reads and acknowledges the rest of a data read whose bytes are no longer wanted.
    void DrainData(CYarvCameraNode& node);
    // One try of a data read; throws the protocol's error of a failed try.
    std::size_t ReadDataOnce(std::int32_t cameraNumber, CYarvCameraNode& node, std::uint32_t dataRegister,
                             std::uint8_t* destination, std::size_t capacity, int progress);
    // A register's value, within an operation that already holds the camera.
    std::int32_t ReadRegister(CYarvCameraNode& node, std::uint32_t reg);
    // Whether the camera now holds fewer pictures than this number (false when it cannot say).
    bool PictureGone(CYarvCameraNode& node, std::int32_t picture);
    long long ClaimNowMs() const;
    void Send(CYarvCameraNode& node, const std::function<void()>& primitive);
    Packet Receive(CYarvCameraNode& node);
    std::uint8_t ReceiveControlByte(CYarvCameraNode& node);
    void Acknowledge(CYarvCameraNode& node);

    YarvCallback m_commandDone = nullptr;
    std::uintptr_t m_commandDoneUser = 0;
    YarvCallback m_progress = nullptr;
    std::uintptr_t m_progressUser = 0;
    std::function<void(std::chrono::milliseconds)> m_sleep;
    std::function<long long()> m_claimNow;
    std::function<void(int)> m_claimPause;
};
