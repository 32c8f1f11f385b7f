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
// its completion, so that another program's packets never come in between. Beyond that, a
// sequence that selects a picture and then uses it is one claim (YarvPictureClaim): while
// another program's claim stands, the operation waits for it. Another program still inside
// an operation, or still holding its claim, when the time-out ends gives YARV_CAMERA_BUSY;
// so does a lock or claim file that cannot be used, at once and naming it.
class CYarvTransport::Exclusive {
public:
    Exclusive(CYarvTransport& transport, CYarvCameraNode& node, Use use, int picture = -1)
        : m_device(node.device), m_claim(node.claim), m_use(use), m_picture(picture)
    {
        const long long started = transport.ClaimNowMs();
        // Right after a time-out on this camera, the clean-up of the action that failed (the
        // count, the LCD, closing: what follows at once) does not wait for the camera again:
        // one try. Whatever the program starts after a pause waits its turn.
        const bool quick = transport.RecentlyRefused(node);
        long long deadline = started + (quick ? 0 : kExclusiveTimeoutMs);
        const long long latest = started + 2LL * kExclusiveTimeoutMs;
        int pause = 1;
        for (;;) {
            const long long now = transport.ClaimNowMs();
            const std::uint32_t left = now >= deadline ? 0 : static_cast<std::uint32_t>(deadline - now);
            if (m_device && !m_device->BeginExclusive(left)) {
                const std::string problem = m_device->ExclusiveProblem();
                const int systemError = m_device->ExclusiveError();
                m_device.reset();
                // The system refused the lock file (too many open files, a read-only folder, no
                // locks on its file system, a disk error): its reason, not another program's doing.
                if (!problem.empty() && systemError != 0)
                    throw YarvError(YarvError::FileRefusalStatus(systemError), "the camera cannot be used: " + problem);
                if (!problem.empty())
                    throw YarvError(YARV_CAMERA_BUSY, "another program may be using the camera: " + problem);
                if (quick)
                    transport.NoteQuickRefusal(node);
                else
                    transport.NoteRefused(node);
                throw YarvError(YARV_CAMERA_BUSY, "another program is using the camera");
            }
            // A select gives way to a waiting program only for a while, then takes its turn.
            const bool mayYield = now - started < YarvPictureClaim::kWaiterFreshMs;
            bool admitted = true;
            if (m_claim) {
                try {
                    admitted = m_claim->Admit(use == Use::Select ? picture : -1, mayYield);
                } catch (...) {
                    Release();
                    throw;
                }
            }
            if (admitted)
                break;
            if (m_device)
                m_device->EndExclusive();
            // A claim lapses when its holder stops using it: the wait lasts until then (at
            // most twice the time-out), so a program stopped while it held only the claim
            // keeps nobody out longer than the lapse.
            if (!quick)
                deadline = std::max(deadline, std::min(m_claim->StandsUntilMs() + 1, latest));
            if (transport.ClaimNowMs() >= deadline) {
                m_device.reset();
                if (quick)
                    transport.NoteQuickRefusal(node);
                else
                    transport.NoteRefused(node);
                throw YarvError(YARV_CAMERA_BUSY, "another program is using the camera (it has a picture selected)");
            }
            if (transport.m_claimPause)
                transport.m_claimPause(pause);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(pause));
            pause = std::min(pause * 2, 20);
        }
        node.busyRefusedMs = -1;
        if ((use == Use::Picture || use == Use::Erase) && m_claim && m_claim->Lost()) {
            Release();
            throw YarvError(YARV_CAMERA_BUSY,
                            "another program used the camera while this one had a picture selected");
        }
    }
    ~Exclusive()
    {
        if (m_claim) {
            switch (m_use) {
            case Use::Select:
                if (m_done)
                    m_claim->Take(m_picture);
                else
                    m_claim->End();  // a select that failed: nothing is chosen for certain
                break;
            case Use::Picture:
                if (m_done)
                    m_claim->Touch();
                break;
            case Use::Erase:
            case Use::Ends:
                // Whether or not the camera confirmed it, the pictures may have changed.
                m_claim->End(true);
                break;
            case Use::Other:
                break;
            }
            m_claim->Seen();
        }
        Release();
    }
    Exclusive(const Exclusive&) = delete;
    Exclusive& operator=(const Exclusive&) = delete;

    // The operation went through.
    void Done() { m_done = true; }
    // Another program changed the claim or the pictures since this program's last operation.
    bool OthersActed() const { return m_claim && m_claim->OthersActed(); }

private:
    void Release()
    {
        if (m_device)
            m_device->EndExclusive();
        m_device.reset();
    }

    std::shared_ptr<zel::scsi::ScsiDevice> m_device;
    std::shared_ptr<YarvPictureClaim> m_claim;
    Use m_use;
    int m_picture;
    bool m_done = false;
};

bool CYarvTransport::RecentlyRefused(const CYarvCameraNode& node) const
{
    const long long now = ClaimNowMs();
    return node.busyRefusedMs >= 0 && node.busyCleanUpMs >= node.busyRefusedMs && now >= node.busyCleanUpMs &&
           now - node.busyRefusedMs < kQuickAfterBusyMs && now - node.busyCleanUpMs < kCleanUpGapMs;
}

void CYarvTransport::NoteRefused(CYarvCameraNode& node) const
{
    node.busyRefusedMs = ClaimNowMs();
    node.busyCleanUpMs = node.busyRefusedMs;
}

void CYarvTransport::NoteQuickRefusal(CYarvCameraNode& node) const { node.busyCleanUpMs = ClaimNowMs(); }

long long CYarvTransport::ClaimNowMs() const
{
    if (m_claimNow)
        return m_claimNow();
    using namespace std::chrono;
    return static_cast<long long>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

CYarvTransport::Use CYarvTransport::UseOfRegister(std::uint32_t reg, bool set)
{
    switch (reg & 0xFF) {
    case 4: return set ? Use::Select : Use::Other;
    case 12:  // the picture's size
    case 39:  // its protection
        return set ? Use::Other : Use::Picture;
    default: return Use::Other;
    }
}

CYarvTransport::Use CYarvTransport::UseOfCommand(std::uint32_t command)
{
    switch (command & 0xFF) {
    case 7: return Use::Erase;
    case 9: return Use::Picture;  // protection of the current picture
    case 0:                        // erase the last picture
    case 1:                        // erase all
    case 2:                        // capture
    case 5:                        // preview
        return Use::Ends;
    default: return Use::Other;
    }
}

CYarvTransport::Use CYarvTransport::UseOfData(std::uint32_t dataRegister)
{
    switch (dataRegister & 0xFF) {
    case 14:  // the picture's bytes
    case 47:  // its properties
    case 74:  // its tags
    case 79:  // its file name
        return Use::Picture;
    default: return Use::Other;
    }
}

void CYarvTransport::EndClaim(CYarvCameraNode& node)
{
    if (!node.claim || !node.claim->Selected())
        return;
    // Only this program's own record is touched: closing never waits for another program's
    // claim. A device that stays locked leaves the claim to lapse after the time-out; right
    // after a time-out it is not waited for again.
    const bool quick = RecentlyRefused(node);
    if (node.device && !node.device->BeginExclusive(quick ? 0 : kExclusiveTimeoutMs)) {
        if (!node.device->ExclusiveProblem().empty())
            return;
        if (quick)
            NoteQuickRefusal(node);
        else
            NoteRefused(node);
        return;
    }
    node.claim->End();
    if (node.device)
        node.device->EndExclusive();
}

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
    const Use use = UseOfRegister(reg, true);
    Exclusive exclusive(*this, node, use, value);
    std::uint8_t payload[4];
    for (int i = 0; i < 4; ++i)
        payload[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i));
    std::uint8_t code = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        Send(node, [&] { SendCommandPacket(node, reg, kSetRegister, 4, payload); });
        code = ReceiveControlByte(node);
        if (code == ACK) {
            exclusive.Done();
            return;
        }
    }
    // A picture that another program took or erased since this one last looked is no longer
    // there to select: that is the other program's doing, not the camera's fault.
    if (use == Use::Select && code == NAK && exclusive.OthersActed() && PictureGone(node, value))
        throw YarvError(YARV_CAMERA_BUSY, "another program took or erased picture " + std::to_string(value));
    throw YarvError(RefusalError(code, false), ByteText(code) + " to register " + std::to_string(reg & 0xFF));
}

bool CYarvTransport::PictureGone(CYarvCameraNode& node, std::int32_t picture)
{
    try {
        return picture > ReadRegister(node, kPictureCountRegister);
    } catch (const YarvError&) {
        return false;
    }
}

std::int32_t CYarvTransport::GetRegister(std::int32_t, CYarvCameraNode& node, std::uint32_t reg)
{
    Exclusive exclusive(*this, node, UseOfRegister(reg, false));
    const std::int32_t value = ReadRegister(node, reg);
    exclusive.Done();
    return value;
}

std::int32_t CYarvTransport::ReadRegister(CYarvCameraNode& node, std::uint32_t reg)
{
    Send(node, [&] { SendCommandPacket(node, reg, kGetRegister, 0, nullptr); });
    Packet packet = Receive(node);
    if (packet.Size() == 0) {
        packet.Release();
        AcknowledgeMissed(node);
        throw YarvError(YARV_CAMERA_BAD_RESPONSE, "no answer for register " + std::to_string(reg & 0xFF));
    }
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
    Exclusive exclusive(*this, node, UseOfCommand(command));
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
        exclusive.Done();
        return;
    }
    code = ReceiveControlByte(node);
    if (code != ENQ)
        throw YarvError(YARV_CAMERA_BAD_RESPONSE,
                        ByteText(code) + " instead of ENQ after command " + std::to_string(command & 0xFF));
    exclusive.Done();
}

void CYarvTransport::SetData(std::int32_t, CYarvCameraNode& node, std::uint32_t dataRegister, std::uint32_t length,
                             const std::uint8_t* data)
{
    Exclusive exclusive(*this, node, Use::Other);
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

void CYarvTransport::AcknowledgeMissed(CYarvCameraNode& node)
{
    // The camera counts the packet as sent and waits for its acknowledgement: without it,
    // the next command would find the camera still in this exchange.
    Acknowledge(node);
}

std::size_t CYarvTransport::GetData(std::int32_t cameraNumber, CYarvCameraNode& node, std::uint32_t dataRegister,
                                    std::uint8_t* destination, std::size_t capacity, int progress)
{
    Exclusive exclusive(*this, node, UseOfData(dataRegister));
    if (destination == nullptr)
        capacity = 0;
    // A data packet that fails its test, or that does not come, costs a try of the read, as
    // a refused register write costs a try of the write: three tries, each from the start.
    constexpr int kTries = 3;
    for (int attempt = 1;; ++attempt) {
        try {
            const std::size_t received = ReadDataOnce(cameraNumber, node, dataRegister, destination, capacity, progress);
            exclusive.Done();
            return received;
        } catch (const YarvError& error) {
            const bool retried = error.Number() == YARV_BAD_CHECKSUM || error.Number() == YARV_CAMERA_BAD_RESPONSE;
            if (!retried || attempt >= kTries || node.cancel.load() != 0)
                throw;
        }
    }
}

std::size_t CYarvTransport::ReadDataOnce(std::int32_t cameraNumber, CYarvCameraNode& node, std::uint32_t dataRegister,
                                         std::uint8_t* destination, std::size_t capacity, int progress)
{
    Send(node, [&] { SendCommandPacket(node, dataRegister, kDataRequest, 0, nullptr); });
    std::size_t received = 0;
    try {
        for (;;) {
            Packet packet = Receive(node);
            // Nothing pending: the camera did not answer (not a packet that failed its test).
            // Its exchange is finished as it counts it (the missed block acknowledged, the
            // rest read and dropped), so that the next try starts on a camera that is idle.
            if (packet.Size() == 0) {
                packet.Release();
                AcknowledgeMissed(node);
                DrainData(node);
                throw YarvError(YARV_CAMERA_BAD_RESPONSE,
                                "no answer for data register " + std::to_string(dataRegister & 0xFF));
            }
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

void CYarvTransport::DrainData(CYarvCameraNode& node)
{
    // The bound lies far beyond any picture's blocks; it only keeps a camera that never ends
    // its read from holding the host for ever.
    for (int block = 0; block < 0x40000; ++block) {
        Packet packet = Receive(node);
        if (packet.Size() == 0 || !CheckPacket(packet.Data(), packet.Size(), 1))
            return;
        const bool last = packet.Data()[64] == kLastBlock;
        packet.Release();
        ReadStatus(node);
        Acknowledge(node);
        if (last)
            return;
    }
}
