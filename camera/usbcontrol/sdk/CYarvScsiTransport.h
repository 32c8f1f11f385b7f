#pragma once
// The camera link over SCSI: every primitive is one vendor command (0xC0 .. 0xC4) on the
// node's device, through the device seam (SG_IO, the simulator's socket, or the simulator
// in-process). Every command's outcome is checked: a failed one raises error 32 instead of
// letting the exchange go on with an empty reply.

#include <array>
#include <span>

#include "CYarvTransport.h"
#include "ScsiDevice.h"

class CYarvScsiTransport : public CYarvTransport {
public:
    static constexpr std::uint8_t kOpStart = 0xC0;
    static constexpr std::uint8_t kOpSend = 0xC1;
    static constexpr std::uint8_t kOpReceive = 0xC2;
    static constexpr std::uint8_t kOpStatus = 0xC3;
    static constexpr std::uint8_t kOpPending = 0xC4;
    static constexpr std::uint32_t kTimeoutMs = 45000;
    static constexpr std::size_t kInquiryLength = 36;

    CYarvScsiTransport() = default;

    std::uint8_t* Alloc(std::size_t size) override;
    void Free(std::uint8_t* buffer) override;
    void StartExchange(CYarvCameraNode& node, std::uint32_t unused) override;
    void SendByte(CYarvCameraNode& node, std::uint8_t controlByte) override;
    void SendDataPacket(CYarvCameraNode& node, std::uint32_t dataRegister, std::uint8_t type, std::uint8_t blockFlag,
                        std::uint32_t blockIndex, std::uint32_t blockLength, const std::uint8_t* const* data) override;
    void SendCommandPacket(CYarvCameraNode& node, std::uint32_t number, std::uint8_t type, std::uint32_t payloadLength,
                           const std::uint8_t* payload) override;
    int ReceivePacket(CYarvCameraNode& node, std::uint32_t size, std::uint8_t** packet) override;
    void ReadStatus(CYarvCameraNode& node) override;
    std::uint32_t PendingLength(CYarvCameraNode& node) override;

    // Standard INQUIRY (36 bytes; bytes 16..31 are the product identification). False, with
    // the buffer left zero-filled, when the device refuses it: discovery then simply finds
    // no camera there. It waits up to timeoutMs for another program's operation on the
    // device; *busy tells whether that is why it could not ask, *systemError the system's
    // error number when the system refused what asking needs (the lock file, the link), and
    // *failure what went wrong in words.
    bool Inquiry(zel::scsi::ScsiDevice& device, std::span<std::uint8_t, kInquiryLength> data,
                 std::uint32_t timeoutMs = kTimeoutMs, bool* busy = nullptr, int* systemError = nullptr,
                 std::string* failure = nullptr);

    // The 12-byte command block of a vendor command with its transfer length (big-endian).
    static std::array<std::uint8_t, 12> VendorCdb(std::uint8_t opcode, std::uint32_t length);

private:
    void Execute(CYarvCameraNode& node, std::uint8_t opcode, std::span<const std::uint8_t> out,
                 std::span<std::uint8_t> in);
};
