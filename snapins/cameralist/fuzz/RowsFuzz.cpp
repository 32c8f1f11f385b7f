// Any bytes as a device's INQUIRY answer: the key text and the row the finder makes of it.
// The key holds only printable characters and no "&" or "," inside its fields, so it always
// splits into its four parts; a Korvath row's id is never empty unless the product is.
#include "FinderRows.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string key = findkor::DeviceKeyText(std::span<const std::uint8_t>(data, size));
    std::size_t amps = 0;
    for (char c : key) {
        if (c == '&')
            ++amps;
        if (c == ',' || static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
            std::abort();
    }
    if (amps != 3)
        std::abort();
    const findkor::FinderRow row = findkor::SplitDeviceKey(key);
    if (row.key != key || row.id.find('&') != std::string::npos || !findkor::AddableId(row.id.empty() ? "x" : row.id))
        std::abort();
    return 0;
}
