// Feeds the packet protocol arbitrary camera replies: announced lengths, packets and device
// failures all come from the input. The protocol must raise its errors and never read or
// write outside its buffers.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "CYarvScsiTransport.h"
#include "YarvError.h"

namespace {

// Replies are drawn in order from one borrowed byte stream, so the same input replays the same
// exchange.
class FuzzedCamera : public zel::scsi::ScsiDevice {
public:
    FuzzedCamera(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    zel::scsi::ScsiOutcome Execute(const zel::scsi::ScsiCommand& command) override
    {
        zel::scsi::ScsiOutcome outcome;
        // One byte decides each command's fate: 0xFF fails it. A used-up input yields 0, which
        // means success.
        if (Next() == 0xFF) {
            outcome.status = zel::scsi::ScsiOutcome::kCheckCondition;
            return outcome;
        }
        if (command.direction != zel::scsi::ScsiDirection::FromDevice)
            return outcome;
        std::size_t n = command.dataIn.size();
        // The announced length fills bytes 12 to 15, so a shorter reply area takes the plain path
        // below.
        if (command.cdb[0] == 0xC4 && n >= 16) {
            std::memset(command.dataIn.data(), 0, n);
            std::uint32_t length = Next() | (Next() << 8);
            // This marker lifts a 16-bit length close to 4 GiB: 0x0010 becomes 0xFFFF0010.
            if (Next() == 0xEE)
                length |= 0xFFFF0000u;
            std::memcpy(command.dataIn.data() + 12, &length, 4);
            outcome.dataInLength = 16;
            return outcome;
        }
        const std::size_t available = m_size - m_position;
        // Near the end of the input the reply is shorter than asked, and dataInLength says so.
        const std::size_t taken = std::min(n, available);
        std::memcpy(command.dataIn.data(), m_data + m_position, taken);
        m_position += taken;
        outcome.dataInLength = taken;
        return outcome;
    }

    std::uint8_t Next() { return m_position < m_size ? m_data[m_position++] : 0; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_position = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // data[0] picks the operation and data[1] its argument; the rest is what the camera replies.
    if (size < 2)
        return 0;
    auto camera = std::make_shared<FuzzedCamera>(data + 2, size - 2);
    CYarvScsiTransport link;
    link.SetSleeper([](std::chrono::milliseconds) {});
    CYarvCameraNode node;
    node.device = camera;
    node.cancel = (data[1] & 0x80) != 0 ? 1 : 0;
    std::uint8_t destination[64];
    // 40000 bytes exceed one 32,767-byte write block, so an odd data[1] also reaches the
    // following-block path.
    const std::uint8_t bytes[40000] = {};
    // YarvError is an expected outcome; another exception type escapes and ends the run as a
    // finding.
    try {
        switch (data[0] % 5) {
        case 0: link.GetRegister(0, node, data[1]); break;
        case 1: link.SetRegister(0, node, data[1], 1234); break;
        case 2: link.SendCommand(0, node, data[1] & 0x0F, 0); break;
        case 3: link.GetData(0, node, data[1], destination, sizeof destination, 1); break;
        default: link.SetData(0, node, data[1], (data[1] & 1) != 0 ? sizeof bytes : 8, bytes); break;
        }
    } catch (const YarvError&) {
    }
    return 0;
}
