/*
 * Carries the camera link over SCSI by turning each primitive into one 12-byte vendor command on
 * the node's device. Outgoing frames are built here byte by byte: a 64-byte header, a short body
 * and, except for a single control byte, a 16-bit sum. The link primitives all pass through
 * Execute, which takes the data direction from the opcode and raises a YarvError for a bad
 * outcome. The base class supplies the order: start an exchange, send or receive, then read the
 * status, with the pending length asked before a packet is fetched. It also holds the device
 * exclusively around its operations, whereas Inquiry takes and releases that hold itself.
 */
#include "CYarvScsiTransport.h"

#include <cstdlib>
#include <cstring>
#include <exception>

#include "ScsiError.h"
#include "YarvError.h"

namespace {

constexpr std::size_t kHeader = 64;

// Low byte first, and bits above 16 are dropped: 0x9FFF is stored as FF 9F.
void PutLe16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void PutLe32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The 64-byte header every host frame starts with.
void PutHeader(std::uint8_t* frame, std::uint32_t frameLength, std::uint16_t kind)
{
    // Clearing first matters because only bytes 0 to 7 are filled in below; the rest of the header
    // goes out as zeros.
    std::memset(frame, 0, kHeader);
    PutLe32(frame, frameLength);
    PutLe16(frame + 4, 2);
    PutLe16(frame + 6, kind);
}

// Plain byte sum modulo 65536: FF FF gives 0x01FE. The base class tests received packets with the
// same sum.
std::uint16_t Sum16(const std::uint8_t* p, std::size_t n)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += p[i];
    return static_cast<std::uint16_t>(sum);
}

const char* OpName(std::uint8_t opcode)
{
    switch (opcode) {
    case CYarvScsiTransport::kOpStart: return "start exchange (C0)";
    case CYarvScsiTransport::kOpSend: return "send (C1)";
    case CYarvScsiTransport::kOpReceive: return "receive (C2)";
    case CYarvScsiTransport::kOpStatus: return "status (C3)";
    case CYarvScsiTransport::kOpPending: return "pending length (C4)";
    default: return "vendor command";
    }
}

}  // namespace

std::array<std::uint8_t, 12> CYarvScsiTransport::VendorCdb(std::uint8_t opcode, std::uint32_t length)
{
    // Bytes not set below stay zero. The length is big-endian here, unlike the little-endian
    // fields inside the frames: 76 bytes puts 0x4C in byte 9.
    std::array<std::uint8_t, 12> cdb{};
    cdb[0] = opcode;
    cdb[6] = static_cast<std::uint8_t>(length >> 24);
    cdb[7] = static_cast<std::uint8_t>(length >> 16);
    cdb[8] = static_cast<std::uint8_t>(length >> 8);
    cdb[9] = static_cast<std::uint8_t>(length);
    return cdb;
}

std::uint8_t* CYarvScsiTransport::Alloc(std::size_t size)
{
    // calloc may return null for a size of 0, so one byte is asked for instead; a null result then
    // means only that memory ran out.
    return static_cast<std::uint8_t*>(std::calloc(size == 0 ? 1 : size, 1));
}

void CYarvScsiTransport::Free(std::uint8_t* buffer) { std::free(buffer); }

void CYarvScsiTransport::Execute(CYarvCameraNode& node, std::uint8_t opcode, std::span<const std::uint8_t> out,
                                 std::span<std::uint8_t> in)
{
    if (!node.device)
        throw YarvError(YARV_ASPI_REQUEST_FAILED, std::string(OpName(opcode)) + ": the camera is not open");
    zel::scsi::ScsiCommand command;
    // These three opcodes read from the camera and any other one writes. The choice also decides
    // which span supplies the transfer length, so the unused span can be passed empty.
    const bool dataIn = opcode == kOpReceive || opcode == kOpStatus || opcode == kOpPending;
    const auto cdb = VendorCdb(opcode, static_cast<std::uint32_t>(dataIn ? in.size() : out.size()));
    std::copy(cdb.begin(), cdb.end(), command.cdb.begin());
    command.cdbLength = 12;
    command.timeoutMs = kTimeoutMs;
    if (dataIn) {
        command.direction = zel::scsi::ScsiDirection::FromDevice;
        command.dataIn = in;
    } else {
        command.direction = zel::scsi::ScsiDirection::ToDevice;
        command.dataOut = out;
    }
    zel::scsi::ScsiOutcome outcome;
    try {
        outcome = node.device->Execute(command);
    } catch (const std::bad_alloc&) {
        // Memory that ran out is no failed request: it goes on as what it is.
        throw;
    } catch (const std::exception& error) {
        // Device exceptions become the one error type the protocol layer handles, with the name of
        // the failed step in front.
        throw YarvError(YARV_ASPI_REQUEST_FAILED, std::string(OpName(opcode)) + ": " + error.what());
    }
    // A device that no longer answers its connection is a camera that has gone (unplugged,
    // switched off): no camera has that number any more.
    if (outcome.hostStatus == zel::scsi::ScsiOutcome::kHostNoConnect)
        throw YarvError(YARV_BAD_CAMERA_NUMBER,
                        std::string(OpName(opcode)) + ": the camera is gone (" + outcome.Describe() + ")");
    // Tested after the lost connection, so that a camera that has gone keeps its own error number
    // instead of this general one.
    if (!outcome.Good())
        throw YarvError(YARV_ASPI_REQUEST_FAILED, std::string(OpName(opcode)) + " failed: " + outcome.Describe());
}

void CYarvScsiTransport::StartExchange(CYarvCameraNode& node, std::uint32_t)
{
    const std::uint8_t zeros[16] = {};
    Execute(node, kOpStart, zeros, {});
}

void CYarvScsiTransport::SendByte(CYarvCameraNode& node, std::uint8_t controlByte)
{
    // 64 header bytes and the control byte. This frame has its own kind value and carries no sum.
    std::uint8_t frame[65];
    PutHeader(frame, sizeof frame, 0x09FF);
    frame[64] = controlByte;
    Execute(node, kOpSend, frame, {});
}

void CYarvScsiTransport::SendCommandPacket(CYarvCameraNode& node, std::uint32_t number, std::uint8_t type,
                                           std::uint32_t payloadLength, const std::uint8_t* payload)
{
    // Command packets are small: type 0 carries 4 bytes, type 2 one, types 1 and 6 none.
    std::uint8_t frame[128];
    if (payloadLength > sizeof frame - 72)
        throw YarvError(YARV_CAMERA_BAD_RESPONSE, "command packet payload too long");
    // The 72 fixed bytes are the header, 4 bytes of prefix and length, type and number, and the
    // sum. A register write with 4 payload bytes makes 76: payload at 70 to 73, sum at 74.
    const std::uint32_t frameLength = 72 + payloadLength;
    PutHeader(frame, frameLength, 0x9FFF);
    frame[64] = 0x1B;
    frame[65] = 0x43;
    // The data request carries 0 in its length field although type and register follow.
    PutLe16(frame + 66, type == kDataRequest ? 0 : payloadLength + 2);
    frame[68] = type;
    frame[69] = static_cast<std::uint8_t>(number);
    // Requests without a payload pass a null pointer, which must not reach memcpy.
    if (payloadLength > 0)
        std::memcpy(frame + 70, payload, payloadLength);
    // The sum covers type, number and payload, hence the 2 added to the length. It does so for a
    // data request too, although its length field says 0.
    PutLe16(frame + 70 + payloadLength, Sum16(frame + 68, payloadLength + 2));
    Execute(node, kOpSend, std::span<const std::uint8_t>(frame, frameLength), {});
}

void CYarvScsiTransport::SendDataPacket(CYarvCameraNode& node, std::uint32_t dataRegister, std::uint8_t type,
                                        std::uint8_t blockFlag, std::uint32_t blockIndex, std::uint32_t blockLength,
                                        const std::uint8_t* const* data)
{
    if (blockLength > kWriteBlock)
        throw YarvError(YARV_CAMERA_BAD_RESPONSE, "data block longer than a write block");
    std::uint8_t* frame = Alloc(blockLength + 72);
    if (frame == nullptr)
        throw YarvError(YARV_INIT_FAILED, "no buffer for a data block");
    // A null pointer at either level leaves the payload as the zeros from Alloc.
    const std::uint8_t* bytes = (data != nullptr && blockLength > 0) ? *data : nullptr;
    std::uint32_t frameLength;
    if (blockFlag == kFirstBlock) {
        frameLength = blockLength + 72;
        PutHeader(frame, frameLength, 0x9FFF);
        frame[64] = 0x1B;
        frame[65] = 0x43;
        PutLe16(frame + 66, blockLength + 2);
        frame[68] = type;
        frame[69] = static_cast<std::uint8_t>(dataRegister);
        if (bytes != nullptr)
            std::memcpy(frame + 70, bytes, blockLength);
        PutLe16(frame + 70 + blockLength, Sum16(frame + 68, blockLength + 2));
    } else {
        // Later blocks omit type and register, so the payload starts at 68 and the frame is 2
        // bytes shorter: 100 data bytes give 170 here and 172 for a first block.
        frameLength = blockLength + 70;
        PutHeader(frame, frameLength, 0x9FFF);
        frame[64] = blockFlag;
        frame[65] = static_cast<std::uint8_t>(blockIndex);
        PutLe16(frame + 66, blockLength);
        if (bytes != nullptr)
            std::memcpy(frame + 68, bytes, blockLength);
        PutLe16(frame + 68 + blockLength, Sum16(frame + 68, blockLength));
    }
    try {
        Execute(node, kOpSend, std::span<const std::uint8_t>(frame, frameLength), {});
    } catch (...) {
        // Execute reports failure by throwing, so the frame has to be released on this path as
        // well.
        Free(frame);
        throw;
    }
    Free(frame);
}

// Returns 0 only when memory ran out; a failed command throws. On success the caller owns the
// buffer and gives it back through Free.
int CYarvScsiTransport::ReceivePacket(CYarvCameraNode& node, std::uint32_t size, std::uint8_t** packet)
{
    *packet = Alloc(static_cast<std::size_t>(size) + CYarvTransport::kReceiveSlack);
    if (*packet == nullptr)
        return 0;
    try {
        // The span leaves out the slack, so the device is asked for exactly the announced size.
        Execute(node, kOpReceive, {}, std::span<std::uint8_t>(*packet, size));
    } catch (...) {
        Free(*packet);
        *packet = nullptr;
        throw;
    }
    return 1;
}

void CYarvScsiTransport::ReadStatus(CYarvCameraNode& node)
{
    // The reply's contents are dropped; what counts is that the command succeeds, since Execute
    // throws otherwise.
    std::uint8_t status[14] = {};
    Execute(node, kOpStatus, {}, status);
}

std::uint32_t CYarvScsiTransport::PendingLength(CYarvCameraNode& node)
{
    std::uint8_t reply[16] = {};
    Execute(node, kOpPending, {}, reply);
    // The length is little-endian in the last four reply bytes: 4A 00 00 00 means 74. Receive
    // sizes its buffer from it, and 0 means that nothing is pending.
    return static_cast<std::uint32_t>(reply[12]) | (static_cast<std::uint32_t>(reply[13]) << 8) |
           (static_cast<std::uint32_t>(reply[14]) << 16) | (static_cast<std::uint32_t>(reply[15]) << 24);
}

bool CYarvScsiTransport::Inquiry(zel::scsi::ScsiDevice& device, std::span<std::uint8_t, kInquiryLength> data,
                                 std::uint32_t timeoutMs, bool* busy, int* systemError, std::string* failure)
{
    if (busy != nullptr)
        *busy = false;
    if (systemError != nullptr)
        *systemError = 0;
    if (failure != nullptr)
        failure->clear();
    std::fill(data.begin(), data.end(), 0);
    zel::scsi::ScsiCommand command;
    // A 6-byte command block with the reply length, 36, in byte 4.
    command.cdb = {0x12, 0, 0, 0, static_cast<std::uint8_t>(kInquiryLength), 0};
    command.cdbLength = 6;
    command.direction = zel::scsi::ScsiDirection::FromDevice;
    command.dataIn = data;
    // This limits the command itself; the timeoutMs argument limits only the wait for exclusive
    // use.
    command.timeoutMs = kTimeoutMs;
    // INQUIRY is one command of its own, but it must not come between the commands of
    // another program's operation either.
    if (!device.BeginExclusive(timeoutMs)) {
        // An empty problem text means that another program held the device; otherwise the text
        // says why the lock could not be used.
        const std::string problem = device.ExclusiveProblem();
        if (busy != nullptr)
            *busy = problem.empty();
        if (systemError != nullptr)
            *systemError = device.ExclusiveError();
        if (failure != nullptr)
            *failure = problem.empty() ? "another program kept it for the whole wait" : problem;
        // The hold was never obtained, so there is nothing to end here.
        return false;
    }
    bool good = false;
    // Exceptions are turned into a failure text here, so that control still reaches EndExclusive
    // and the device is not left locked.
    try {
        const zel::scsi::ScsiOutcome outcome = device.Execute(command);
        good = outcome.Good();
        if (!good && systemError != nullptr)
            *systemError = outcome.systemError;
        if (!good && failure != nullptr)
            *failure = "it did not answer INQUIRY (" + outcome.Describe() + ")";
    } catch (const std::exception& error) {
        if (failure != nullptr)
            *failure = std::string("it did not answer INQUIRY (") + error.what() + ")";
    }
    device.EndExclusive();
    if (good)
        return true;
    // A failed command may have filled part of the buffer, so it is cleared again to keep the
    // promise of zeros on failure.
    std::fill(data.begin(), data.end(), 0);
    return false;
}
