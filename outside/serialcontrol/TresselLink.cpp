/*
 * Builds command and data blocks, sends them over the port and reads the camera's answers back. A
 * request is kept in m_send, so that the two sending loops can repeat it unchanged; a received
 * block is put together in m_block and checked before its data reaches the caller. Input is purged
 * before a write, so whatever is read afterwards was not left over from an earlier exchange. The
 * object holds one exchange at a time: the next request overwrites m_send.
 */
#include "TresselLink.h"

#include <algorithm>

#include "TresselError.h"

namespace TRESSELLib {

namespace {

constexpr std::uint8_t kWake = 0x00, kStx = 0x02, kEtx = 0x03, kEnq = 0x05, kAck = 0x06, kDc1 = 0x11, kNak = 0x15,
                       kCan = 0x18, kEsc = 0x1B, kMoreTime = 0xE1, kLeave = 0xFF;
constexpr std::size_t kMaxBlock = 2048;
// The class and code bytes count in a command block's length, so 2046 data bytes bring it to 2048.
constexpr std::size_t kFirstChunk = 2046;

std::uint16_t Sum16(const std::uint8_t* p, std::size_t n)
{
    std::uint32_t s = 0;
    for (std::size_t i = 0; i < n; ++i)
        s += p[i];
    // The sum is kept modulo 65536: 2048 bytes of 0xFF add up to 522240, which is sent as 63488.
    return static_cast<std::uint16_t>(s);
}

void Put16(std::vector<std::uint8_t>& out, std::size_t v)
{
    // Low byte first: 2048 (0x0800) goes out as 00 08.
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

}  // namespace

TresselLink::TresselLink(std::unique_ptr<zel::serial::SerialPort> port) : m_port(std::move(port))
{
    m_send.reserve(kMaxBlock + 8);
    // The largest received block takes 2048 + 6 = 2054 bytes, so reading one never reallocates
    // m_block.
    m_block.reserve(kMaxBlock + 8);
}

TresselLink::~TresselLink() = default;

std::vector<std::uint8_t> TresselLink::CommandBlock(std::uint8_t cls, std::uint8_t code, const std::uint8_t* value,
                                                    std::size_t size, char marker)
{
    std::vector<std::uint8_t> block{kEsc, static_cast<std::uint8_t>(marker), 0, 0, cls, code};
    if (value != nullptr && size > 0)
        block.insert(block.end(), value, value + size);
    // The length leaves out the four header bytes and the sum that follows. A 4-byte value gives
    // length 6 and a block of 12 bytes. The sum covers the same bytes as the length.
    const std::size_t length = block.size() - 4;
    block[2] = static_cast<std::uint8_t>(length & 0xFF);
    block[3] = static_cast<std::uint8_t>(length >> 8);
    Put16(block, Sum16(block.data() + 4, length));
    return block;
}

std::vector<std::uint8_t> TresselLink::DataBlock(bool last, std::uint8_t number, const std::uint8_t* data,
                                                 std::size_t size)
{
    // Unlike in a command block, the number stands in the header, and neither it nor the first
    // byte enters the length or the sum. CheckBlock reads this same layout.
    std::vector<std::uint8_t> block{last ? kEtx : kStx, number};
    Put16(block, size);
    block.insert(block.end(), data, data + size);
    Put16(block, Sum16(data, size));
    return block;
}

int TresselLink::CheckBlock(const std::uint8_t* block, std::size_t size, std::uint8_t expectNumber, BlockView& view)
{
    if (size < 4)
        return fail::kBadReceiveLength;
    view.first = block[0];
    view.number = block[1];
    view.length = static_cast<std::size_t>(block[2]) | (static_cast<std::size_t>(block[3]) << 8);
    if (view.first != kStx && view.first != kEtx)
        return fail::kBadResponse;
    if (view.number != expectNumber)
        return fail::kBadResponse;
    // This must come before the sum is read: it guarantees that the two bytes behind the data
    // exist. A 4-byte value needs a size of exactly 10.
    if (view.length > kMaxBlock || size != view.length + 6)
        return fail::kBadReceiveLength;
    const std::uint16_t sent = static_cast<std::uint16_t>(block[4 + view.length] | (block[5 + view.length] << 8));
    if (sent != Sum16(block + 4, view.length))
        return fail::kBadChecksum;
    return 0;
}

void TresselLink::Write(const std::vector<std::uint8_t>& bytes)
{
    try {
        m_port->Write(bytes.data(), bytes.size());
    } catch (const zel::serial::SerialError&) {
        // Port failures become code 8 here, so the sending loops above this call need not know the
        // port's own error type.
        throw TresselError(fail::kBadWrite);
    }
}

void TresselLink::SendControl(std::uint8_t b)
{
    // Purging after the write instead could throw away the camera's reply to this very byte.
    m_port->PurgeInput();
    Write({b});
}

// Returns a wanted byte, or DC1 or NAK, as soon as it comes. When time runs out it returns the
// last unexpected byte, if there was one, so that callers can tell a wrong answer (13) from
// silence (12).
int TresselLink::AwaitByte(std::int64_t timeoutMs, const std::uint8_t* wanted, std::size_t wantedCount)
{
    zel::Clock& clock = zel::Clock::current();
    // The deadline is fixed here, so a stream of noise does not prolong the wait.
    std::int64_t deadline = clock.monotonicMs() + timeoutMs;
    int other = -1;
    for (;;) {
        const std::int64_t left = deadline - clock.monotonicMs();
        if (left <= 0)
            return other >= 0 ? other : -1;
        int b;
        try {
            b = m_port->ReadByte(left, clock);
        } catch (const zel::serial::SerialError&) {
            throw TresselError(fail::kBadRead);
        }
        if (b < 0)
            return other >= 0 ? other : -1;
        // The wanted bytes are tested first, so a caller may wait for a byte that the switch would
        // otherwise treat as a refusal or as noise.
        if (std::find(wanted, wanted + wantedCount, static_cast<std::uint8_t>(b)) != wanted + wantedCount)
            return b;
        switch (b) {
        case kDc1:
        case kNak:
            return b;
        case kCan:
        case kLeave:
            throw TresselError(fail::kSessionClosed);
        case kMoreTime:
            // The full time starts again from now, not from the old deadline: a request for more
            // time after 1900 of 2000 ms allows 2000 ms more.
            deadline = clock.monotonicMs() + timeoutMs;
            break;
        default:
            other = b;  // noise: keep reading
            break;
        }
    }
}

// Only the last attempt decides the failure code: three NAKs followed by silence raise 12, not 14.
// Complete silence takes 4 x 2000 ms with kReplyMs. An ended session or a port failure is thrown
// from AwaitByte and stops the attempts at once.
void TresselLink::SendAndWait(std::uint8_t expect, std::int64_t timeoutMs)
{
    int last = -1;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // A late answer to the previous attempt must not be taken for the answer to this one.
        m_port->PurgeInput();
        Write(m_send);
        const int b = AwaitByte(timeoutMs, &expect, 1);
        if (b == expect)
            return;
        last = b;
    }
    if (last == kDc1)
        throw TresselError(fail::kDc1);
    if (last == kNak)
        throw TresselError(fail::kNak);
    if (last < 0)
        throw TresselError(fail::kNotResponding);
    throw TresselError(fail::kBadResponse);
}

// Works like SendAndWait but consumes just the first byte of the reply. The rest is still in the
// port, so ReadBlockRest has to follow before anything purges the input.
std::uint8_t TresselLink::SendAndAwaitBlock()
{
    static const std::uint8_t starts[] = {kStx, kEtx};
    int last = -1;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        m_port->PurgeInput();
        Write(m_send);
        const int b = AwaitByte(kReplyMs, starts, 2);
        if (b == kStx || b == kEtx)
            return static_cast<std::uint8_t>(b);
        last = b;
    }
    if (last == kDc1)
        throw TresselError(fail::kDc1);
    if (last == kNak)
        throw TresselError(fail::kNak);
    if (last < 0)
        throw TresselError(fail::kNotResponding);
    throw TresselError(fail::kBadResponse);
}

int TresselLink::ReadBlockRest(std::uint8_t first, std::uint8_t expectNumber, std::size_t maxLength,
                               std::vector<std::uint8_t>& data, bool& last)
{
    if (first != kStx && first != kEtx)
        return fail::kBadResponse;
    m_block.assign(4, 0);
    m_block[0] = first;
    zel::Clock& clock = zel::Clock::current();
    try {
        // The length is in these three bytes, so they must be read before the size of the
        // remainder is known.
        if (m_port->Read(m_block.data() + 1, 3, kReplyMs, clock) != 3)
            return fail::kNotResponding;
        const std::size_t length = static_cast<std::size_t>(m_block[2]) | (static_cast<std::size_t>(m_block[3]) << 8);
        if (length > maxLength)
            return fail::kBadReceiveLength;  // never read past what a block may hold
        m_block.resize(length + 6);
        // Adds the time the bytes need on the line to the reply time: 2050 bytes at speed 9600 add
        // 2050 * 8000 / 9600 = 1708 ms. The lower bound of 1 prevents a division by zero.
        const std::int64_t lineMs = static_cast<std::int64_t>(length + 2) * 8000 / std::max(m_port->Speed(), 1);
        if (m_port->Read(m_block.data() + 4, length + 2, kReplyMs + lineMs, clock) != length + 2)
            return fail::kNotResponding;
    } catch (const zel::serial::SerialError&) {
        return fail::kBadRead;
    }
    BlockView view;
    const int rc = CheckBlock(m_block.data(), m_block.size(), expectNumber, view);
    if (rc != 0)
        return rc;
    // Data is appended and last is set only after the check, so a failed block leaves both as they
    // were and can be read again.
    data.insert(data.end(), m_block.begin() + 4, m_block.begin() + 4 + static_cast<std::ptrdiff_t>(view.length));
    last = view.first == kEtx;
    return 0;
}

void TresselLink::SendWake()
{
    m_port->PurgeInput();
    Write({kWake});
}

int TresselLink::ReadWakeAnswer()
{
    try {
        return m_port->ReadByte(kWakeMs);
    } catch (const zel::serial::SerialError&) {
        throw TresselError(fail::kBadRead);
    }
}

void TresselLink::SetValue(std::uint8_t code, std::uint32_t value)
{
    // Low byte first, whatever the host's byte order: 0x0102 is sent as 02 01 00 00.
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    m_send = CommandBlock(0, code, bytes, 4);
    SendAndWait(kAck, kReplyMs);
}

void TresselLink::SetSpeedCode(int cameraSpeedCode)
{
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(cameraSpeedCode),
                                   static_cast<std::uint8_t>(cameraSpeedCode >> 8), 0, 0};
    // The speed command differs from other value settings in its marker byte; only the low 16 bits
    // of the code are carried.
    m_send = CommandBlock(0, 0x11, bytes, 4, 'S');
    SendAndWait(kAck, kReplyMs);
}

std::uint32_t TresselLink::GetValue(std::uint8_t code)
{
    m_send = CommandBlock(1, code, nullptr, 0);
    int first = SendAndAwaitBlock();
    std::vector<std::uint8_t> value;
    // The reply is read up to four times, with a NAK between readings. After the fourth failure
    // the transfer is cancelled and the code of that last reading is raised.
    for (int tries = kAttempts;;) {
        value.clear();
        bool last = false;
        int rc = first < 0 ? fail::kNotResponding : ReadBlockRest(static_cast<std::uint8_t>(first), 0, 4, value, last);
        // ReadBlockRest refuses more than 4 bytes but lets a shorter block through, and a block
        // that is not the last one; both are refused here, before the ACK.
        if (rc == 0 && (!last || value.size() != 4))
            rc = !last ? fail::kBadResponse : fail::kBadReceiveLength;
        if (rc == 0) {
            SendControl(kAck);
            // Widening before the shift keeps a top byte of 0x80 or more from running into the
            // sign bit of an int.
            return static_cast<std::uint32_t>(value[0]) | (static_cast<std::uint32_t>(value[1]) << 8) |
                   (static_cast<std::uint32_t>(value[2]) << 16) | (static_cast<std::uint32_t>(value[3]) << 24);
        }
        if (--tries == 0) {
            Cancel();
            throw TresselError(rc);
        }
        SendControl(kNak);
        first = m_port->ReadByte(kReplyMs);
    }
}

// The command was already acknowledged, so nothing is sent again here: a DC1, a NAK or silence
// ends the call at once.
void TresselLink::WaitForCompletion()
{
    const int b = AwaitByte(kCompletionMs, &kEnq, 1);
    if (b == kEnq)
        return;
    if (b == kDc1)
        throw TresselError(fail::kDc1);
    if (b == kNak)
        throw TresselError(fail::kNak);
    throw TresselError(b < 0 ? fail::kNotResponding : fail::kBadResponse);
}

void TresselLink::Execute(std::uint8_t code, std::uint8_t argument)
{
    m_send = CommandBlock(2, code, &argument, 1);
    // The completion byte may follow the ACK directly. AwaitByte takes one byte at a time and
    // nothing purges in between, so it is still there for the next call.
    SendAndWait(kAck, kReplyMs);
    WaitForCompletion();
}

// Blocks are numbered from 0 and added to data one after another. A damaged block is asked for
// again under the same number; the ACK makes the camera go on to the next.
std::vector<std::uint8_t> TresselLink::ReceiveData(std::uint8_t code, std::size_t maxBytes,
                                                   const std::function<void(std::size_t)>& progress)
{
    m_send = CommandBlock(4, code, nullptr, 0);
    int first = SendAndAwaitBlock();
    std::vector<std::uint8_t> data;
    std::uint8_t number = 0;
    for (;;) {
        const std::size_t before = data.size();
        bool last = false;
        for (int tries = kAttempts;;) {
            data.resize(before);
            const int rc = first < 0 ? fail::kNotResponding
                                     : ReadBlockRest(static_cast<std::uint8_t>(first), number, kMaxBlock, data, last);
            if (rc == 0)
                break;
            if (--tries == 0) {
                Cancel();
                throw TresselError(rc);
            }
            m_port->PurgeInput();
            SendControl(kNak);
            first = m_port->ReadByte(kReplyMs);
        }
        // Checked before the ACK, so the camera is not asked for more once the limit is passed.
        // Data can exceed maxBytes by at most one block before this stops it.
        if (data.size() > maxBytes) {
            Cancel();
            throw TresselError(fail::kMemory);
        }
        SendControl(kAck);
        if (progress)
            progress(data.size());
        if (last)
            return data;
        // The number is one byte and wraps from 255 to 0, so transfers may run past 256 blocks.
        ++number;
        first = m_port->ReadByte(kReplyMs);
        // Silence after an ACK ends the transfer without a NAK; asking again is for blocks that
        // began but arrived damaged.
        if (first < 0)
            throw TresselError(fail::kNotResponding);
    }
}

std::string TresselLink::ReceiveText(std::uint8_t code)
{
    const std::vector<std::uint8_t> data = ReceiveData(code, 64);
    std::string text(data.begin(), data.end());
    // Without a NUL, find gives the largest size value and the minimum makes it 32, so the text
    // never exceeds 32 bytes. More than 64 received bytes already fail with 101.
    text = text.substr(0, std::min<std::size_t>(text.find('\0'), 32));
    return text;
}

// 5000 bytes go out as a command block with 2046, block 0 with 2048 and block 1 with 906, marked
// as last. Up to 2046 bytes need the command block alone, and empty data sends nothing.
void TresselLink::SendData(std::uint8_t code, const std::vector<std::uint8_t>& data)
{
    std::size_t offset = 0;
    std::uint8_t number = 0;
    bool firstChunk = true;
    while (offset < data.size()) {
        const std::size_t left = data.size() - offset;
        if (firstChunk) {
            const std::size_t n = std::min(left, kFirstChunk);
            m_send = CommandBlock(3, code, data.data() + offset, n);
            offset += n;
            firstChunk = false;
        } else {
            const std::size_t n = std::min(left, kMaxBlock);
            m_send = DataBlock(left <= n, number++, data.data() + offset, n);
            offset += n;
        }
        SendAndWait(kAck, kReplyMs);
    }
}

void TresselLink::Cancel()
{
    try {
        // Overwrites the pending request, so it cannot be repeated after a cancel. The byte is
        // sent once, and the wait for its ACK delays the caller's own failure by 2000 ms or more
        // if the camera is silent or asks for time.
        m_send = {kCan};
        m_port->PurgeInput();
        Write(m_send);
        AwaitByte(kReplyMs, &kAck, 1);
    } catch (const TresselError&) {
        // The transfer is given up either way.
    }
}

}  // namespace TRESSELLib
