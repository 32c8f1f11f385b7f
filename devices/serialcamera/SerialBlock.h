#pragma once
// The camera's own reading and writing of the block protocol, kept apart from the suite's
// host side on purpose (a fault on one side cannot hide behind the same fault on the other).
//
// Frames on the line (numbers little-endian, checksums the 16-bit sum of the payload or
// data only):
//   command block  ESC, "C" (or "S" for the speed command), length L, L payload bytes
//                  (class, code, value), checksum
//   data block     STX (more follow) or ETX (last), block number, length n, n bytes, checksum
//   control byte   any other single byte (wake-up 0x00, ACK, NAK, CAN, ...)

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace korvath::serialsim {

namespace wire {
constexpr std::uint8_t kWake = 0x00;
constexpr std::uint8_t kStx = 0x02;
constexpr std::uint8_t kEtx = 0x03;
constexpr std::uint8_t kEnq = 0x05;
constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kDc1 = 0x11;
constexpr std::uint8_t kNak = 0x15;
constexpr std::uint8_t kCan = 0x18;
constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kMoreTime = 0xE1;
constexpr std::uint8_t kLeave = 0xFF;
// Largest payload of a command block and largest data of a data block the camera takes.
constexpr std::size_t kMaxPayload = 2048;
constexpr std::size_t kMaxData = 2048;
}  // namespace wire

// One unit read from the host.
struct HostFrame {
    enum class Kind { Control, Command, Data };
    Kind kind = Kind::Control;
    std::uint8_t first = 0;             // the control byte, ESC, STX or ETX
    std::uint8_t second = 0;            // "C"/"S" of a command, the number of a data block
    std::vector<std::uint8_t> payload;  // command payload or block data
    bool checksumOk = true;
    std::vector<std::uint8_t> raw;      // the frame's bytes as they came
};

// Collects bytes from the line and hands out whole frames. A block whose announced length
// is beyond what the camera takes is not waited for: its first byte is reported as a
// control byte (and the rest read as what it is), so a broken length never swallows the
// line.
class HostFrameReader {
public:
    void Feed(const std::uint8_t* data, std::size_t size);
    std::optional<HostFrame> Next();
    // Bytes held that do not yet make a frame.
    std::size_t Pending() const { return m_bytes.size(); }
    void Clear() { m_bytes.clear(); }

private:
    std::deque<std::uint8_t> m_bytes;
};

std::uint16_t Sum16(const std::uint8_t* data, std::size_t size);
// A data block from the camera (also the form of a value reply).
std::vector<std::uint8_t> MakeDataBlock(bool last, std::uint8_t number, const std::uint8_t* data, std::size_t size);
// The 10-byte value reply: ETX, 0, length 4, the value, checksum.
std::vector<std::uint8_t> MakeValueReply(std::uint32_t value);
std::string Hex(const std::vector<std::uint8_t>& bytes);

}  // namespace korvath::serialsim
