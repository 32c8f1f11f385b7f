#pragma once
// One SCSI command as it crosses the device seam: the command block, which way the data
// flows, the data going out, the place for the data coming in, and how long to wait.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace zel::scsi {

enum class ScsiDirection : std::uint8_t {
    None = 0,        // no data phase
    ToDevice = 1,    // data out (host to device)
    FromDevice = 2,  // data in (device to host)
};

struct ScsiCommand {
    std::array<std::uint8_t, 16> cdb{};
    std::uint8_t cdbLength = 0;
    ScsiDirection direction = ScsiDirection::None;
    std::span<const std::uint8_t> dataOut;  // used with ToDevice
    std::span<std::uint8_t> dataIn;         // used with FromDevice; never written past its size
    std::uint32_t timeoutMs = 45000;
};

}  // namespace zel::scsi
