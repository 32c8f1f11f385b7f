// Arbitrary host bytes into the simulated camera: its frame reader and protocol state must
// take anything without reading or writing out of bounds or stalling.
#include <cstddef>
#include <cstdint>

#include "SimulatedSerialCamera.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static korvath::serialsim::SimulatedSerialCamera::Options options = [] {
        korvath::serialsim::SimulatedSerialCamera::Options o;
        o.pictures = 0;
        o.strict = true;
        return o;
    }();
    korvath::serialsim::SimulatedSerialCamera camera(options);
    camera.AddPicture(std::vector<std::uint8_t>(5000, 0x5A), 1);
    // Fed in pieces split at the first byte's value, so frames cross feeds.
    const std::size_t cut = size > 0 ? data[0] % (size + 1) : 0;
    camera.Receive(data, cut);
    camera.Receive(data + cut, size - cut);
    return 0;
}
