// Feeds the simulated camera arbitrary SCSI commands and frames, as any client of the
// daemon's sockets could. The camera must answer every one without reading or writing
// outside what it was given.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "SimulatedCamera.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    korvath::sim::SimulatedCamera::Options options;
    options.pictures = 1;
    options.strict = (data[0] & 1) != 0;
    options.readBlock = 16 + data[0];
    korvath::sim::SimulatedCamera camera(options);
    static const std::uint8_t opcodes[] = {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0x12, 0x00, 0xC5};
    std::size_t position = 1;
    while (position + 3 <= size) {
        const std::uint8_t opcode = opcodes[data[position] & 7];
        const std::size_t length = static_cast<std::size_t>(data[position + 1]) | (data[position + 2] << 8);
        position += 3;
        const std::size_t carried = std::min(length, size - position);
        std::uint8_t cdb[12] = {opcode};
        cdb[4] = 36;
        cdb[8] = static_cast<std::uint8_t>(carried >> 8);
        cdb[9] = static_cast<std::uint8_t>(carried);
        const bool out = opcode == 0xC0 || opcode == 0xC1;
        const auto reply = camera.Handle(cdb, out ? std::span<const std::uint8_t>(data + position, carried)
                                                  : std::span<const std::uint8_t>{},
                                         out ? 0 : static_cast<std::uint32_t>(carried));
        (void)reply;
        if (out)
            position += carried;
    }
    return 0;
}
