#include "CYarvTransport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "YarvError.h"

namespace {

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint16_t Sum16(const std::uint8_t* p, std::size_t n)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += p[i];
    return static_cast<std::uint16_t>(sum);
}

int RefusalError(std::uint8_t code, bool cancelAllowed)
{
    switch (code) {
    case CYarvTransport::DC1: return YARV_DC1_RESPONSE;
    case CYarvTransport::NAK: return YARV_NAK1_RESPONSE;
    case CYarvTransport::CAN:
        if (cancelAllowed)
            return YARV_CAN_RESPONSE;
        return YARV_CAMERA_BAD_RESPONSE;
    default: return YARV_CAMERA_BAD_RESPONSE;
    }
}

std::string ByteText(std::uint8_t code)
{
    char text[48];
    std::snprintf(text, sizeof text, "camera answered 0x%02X", code);
    return text;
}

}  // namespace

// A received camera packet, given back to the transport when it goes out of scope, so that
// every packet is freed before an error leaves the exchange.
class CYarvTransport::Packet {
public:
    Packet(CYarvTransport& owner, std::uint8_t* data, std::uint32_t size) : m_owner(&owner), m_data(data), m_size(size) {}
    Packet(Packet&& other) noexcept : m_owner(other.m_owner), m_data(other.m_data), m_size(other.m_size)
    {
        other.m_data = nullptr;
    }
    Packet(const Packet&) = delete;
    Packet& operator=(const Packet&) = delete;
    Packet& operator=(Packet&&) = delete;
    ~Packet() { Release(); }

    void Release()
    {
        if (m_data != nullptr)
            m_owner->Free(m_data);
        m_data = nullptr;
    }
    const std::uint8_t* Data() const { return m_data; }
    std::uint32_t Size() const { return m_size; }

private:
    CYarvTransport* m_owner;
    std::uint8_t* m_data;
    std::uint32_t m_size;
};

// Each protocol operation holds its camera's device exclusively from its first command to
// its completion, so that another program's packets never come in between. Another program
// still inside an operation when the time-out ends gives YARV_CAMERA_BUSY.
class CYarvTransport::Exclusive {
public:
    explicit Exclusive(CYarvCameraNode& node) : m_device(node.device)
    {
        if (m_device && !m_device->BeginExclusive(kExclusiveTimeoutMs)) {
            m_device.reset();
            throw YarvError(YARV_CAMERA_BUSY, "another program is using the camera");
        }
    }
    ~Exclusive()
    {
        if (m_device)
            m_device->EndExclusive();
    }
    Exclusive(const Exclusive&) = delete;
    Exclusive& operator=(const Exclusive&) = delete;

private:
    std::shared_ptr<zel::scsi::ScsiDevice> m_device;
};

void CYarvTransport::SetCallback(int kind, YarvCallback function, std::uintptr_t user)
{
    if (kind == 0) {
        m_commandDone = function;
        m_commandDoneUser = user;
    } else if (kind == 1) {
        m_progress = function;
        m_progressUser = user;
    }
}

bool CYarvTransport::CheckPacket(const std::uint8_t* packet, std::uint32_t size, int kind)
{
    if (packet == nullptr || size < 8)
        return false;
    if (Le16(packet + 4) != 2 || Le16(packet + 6) != 0x9FFF)
        return false;
    if (kind == 0) {
        if (size < 74)
            return false;
        return Sum16(packet + 68, 4) == Le16(packet + 72);
    }
    if (kind == 1) {
        if (size < 70)
            return false;
        const std::uint32_t length = Le16(packet + 66);
        if (length > size - 70)
            return false;
        const std::uint16_t checksum = Le16(packet + 68 + length);
        return checksum == 0xFFFF || checksum == Sum16(packet + 68, length);
    }
    return false;
}

std::int32_t CYarvTransport::PacketValue(const std::uint8_t* packet)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(packet[68 + i]) << (8 * i);
    return static_cast<std::int32_t>(value);
}

void CYarvTransport::Send(CYarvCameraNode& node, const std::function<void()>& primitive)
{
    StartExchange(node, 0);
    primitive();
    ReadStatus(node);
}

CYarvTransport::Packet CYarvTransport::Receive(CYarvCameraNode& node)
{
    StartExchange(node, 0);
    const std::uint32_t size = PendingLength(node);
    if (size > kMaxPacket)
        throw YarvError(YARV_CAMERA_BAD_RESPONSE, "camera announced a packet of " + std::to_string(size) + " bytes");
    std::uint8_t* data = nullptr;
    if (ReceivePacket(node, size, &data) == 0 || data == nullptr)
        throw YarvError(YARV_INIT_FAILED, "no buffer for a camera packet");
    return Packet(*this, data, size);
}

std::uint8_t CYarvTransport::ReceiveControlByte(CYarvCameraNode& node)
{
    Packet packet = Receive(node);
    const std::uint8_t code = ReplyCode(packet.Data());
    packet.Release();
    ReadStatus(node);
    return code;
}

void CYarvTransport::Acknowledge(CYarvCameraNode& node)
{
    Send(node, [&] { SendByte(node, ACK); });
}

void CYarvTransport::SetRegister(std::int32_t, CYarvCameraNode& node, std::uint32_t reg, std::int32_t value)
{
    const Exclusive exclusive(node);
    std::uint8_t payload[4];
    for (int i = 0; i < 4; ++i)
        payload[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i));
    std::uint8_t code = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        Send(node, [&] { SendCommandPacket(node, reg, kSetRegister, 4, payload); });
        code = ReceiveControlByte(node);
        if (code == ACK)
            return;
    }
    throw YarvError(RefusalError(code, false), ByteText(code) + " to register " + std::to_string(reg & 0xFF));
}

std::int32_t CYarvTransport::GetRegister(std::int32_t, CYarvCameraNode& node, std::uint32_t reg)
{
    const Exclusive exclusive(node);
    Send(node, [&] { SendCommandPacket(node, reg, kGetRegister, 0, nullptr); });
    Packet packet = Receive(node);
    if (packet.Size() == 0)
        throw YarvError(YARV_CAMERA_BAD_RESPONSE, "no answer for register " + std::to_string(reg & 0xFF));
    if (!CheckPacket(packet.Data(), packet.Size(), 0)) {
        packet.Release();
        throw YarvError(YARV_BAD_CHECKSUM, "value of register " + std::to_string(reg & 0xFF));
    }
    const std::int32_t value = PacketValue(packet.Data());
    packet.Release();
    ReadStatus(node);
    Acknowledge(node);
    return value;
}

void CYarvTransport::SendCommand(std::int32_t, CYarvCameraNode& node, std::uint32_t command, std::uint8_t parameter)
{
    const Exclusive exclusive(node);
    Send(node, [&] { SendCommandPacket(node, command, kCommand, 1, &parameter); });
    std::uint8_t code = 0;
    bool accepted = false;
    for (int reply = 0; reply < 3 && !accepted; ++reply) {
        code = ReceiveControlByte(node);
        accepted = code == ACK;
    }
    if (!accepted)
        throw YarvError(RefusalError(code, false), ByteText(code) + " to command " + std::to_string(command & 0xFF));
    if ((command & 0xFF) == 11) {
        if (m_sleep)
            m_sleep(std::chrono::seconds(10));
        else
            std::this_thread::sleep_for(std::chrono::seconds(10));
        return;
    }
    code = ReceiveControlByte(node);
    if (code != ENQ)
        throw YarvError(YARV_CAMERA_BAD_RESPONSE,
                        ByteText(code) + " instead of ENQ after command " + std::to_string(command & 0xFF));
}

void CYarvTransport::SetData(std::int32_t, CYarvCameraNode& node, std::uint32_t dataRegister, std::uint32_t length,
                             const std::uint8_t* data)
{
    const Exclusive exclusive(node);
    const std::uint32_t blocks = std::max<std::uint32_t>(1, (length + kWriteBlock - 1) / kWriteBlock);
    const std::uint8_t* cursor = data;
    std::uint32_t left = length;
    for (std::uint32_t block = 1; block <= blocks; ++block) {
        const std::uint32_t blockLength = std::min(left, kWriteBlock);
        std::uint8_t flag = kFirstBlock;
        if (block > 1)
            flag = block == blocks ? kLastBlock : kMiddleBlock;
        Send(node, [&] {
            SendDataPacket(node, dataRegister, kDataWrite, flag, block - 1, blockLength, &cursor);
        });
        const std::uint8_t code = ReceiveControlByte(node);
        if (code != ACK)
            throw YarvError(RefusalError(code, true), ByteText(code) + " to block " + std::to_string(block) + " of " +
                                                          std::to_string(blocks) + " for data register " +
                                                          std::to_string(dataRegister & 0xFF));
        if (cursor != nullptr)
            cursor += blockLength;
        left -= blockLength;
    }
}

std::size_t CYarvTransport::GetData(std::int32_t cameraNumber, CYarvCameraNode& node, std::uint32_t dataRegister,
                                    std::uint8_t* destination, std::size_t capacity, int progress)
{
    const Exclusive exclusive(node);
    if (destination == nullptr)
        capacity = 0;
    Send(node, [&] { SendCommandPacket(node, dataRegister, kDataRequest, 0, nullptr); });
    std::size_t received = 0;
    try {
        for (;;) {
            Packet packet = Receive(node);
            // Nothing pending: the camera did not answer (not a packet that failed its test).
            if (packet.Size() == 0)
                throw YarvError(YARV_CAMERA_BAD_RESPONSE,
                                "no answer for data register " + std::to_string(dataRegister & 0xFF));
            if (!CheckPacket(packet.Data(), packet.Size(), 1)) {
                packet.Release();
                throw YarvError(YARV_BAD_CHECKSUM, "data packet of data register " + std::to_string(dataRegister & 0xFF));
            }
            const bool last = packet.Data()[64] == kLastBlock;
            const std::uint32_t length = Le16(packet.Data() + 66);
            if (received < capacity) {
                const std::size_t kept = std::min<std::size_t>(length, capacity - received);
                std::memcpy(destination + received, packet.Data() + 68, kept);
            }
            received += length;
            packet.Release();
            ReadStatus(node);
            Acknowledge(node);
            if (progress == 1 && m_progress != nullptr) {
                node.byteTotal += length;
                node.lastBlockLength = length;
                m_progress(cameraNumber, &node, m_progressUser);
            }
            if (last || node.cancel.load() != 0)
                break;
        }
    } catch (...) {
        // A broken read must not leave its running total to the next one.
        node.byteTotal = 0;
        node.lastBlockLength = 0;
        throw;
    }
    node.byteTotal = 0;
    node.lastBlockLength = 0;
    return received;
}
