// Arbitrary bytes as a block received from the camera: the control's block check must
// judge anything without reading outside what it is given.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "TresselLink.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // A copy of exactly the given size, so any read past it is caught.
    const std::vector<std::uint8_t> block(data + 1, data + size);
    TRESSELLib::TresselLink::BlockView view;
    TRESSELLib::TresselLink::CheckBlock(block.data(), block.size(), data[0], view);
    return 0;
}
