// libFuzzer target: any bytes as the control's stored form. The reader must refuse or read
// them without reading outside the bytes, and whatever it reads must write and read back as
// the same properties.
#include <cstdint>
#include <cstdlib>

#include "LumawatchStoredForm.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto p = lumawatch::decode({data, size});
    if (!p)
        return 0;
    const auto again = lumawatch::decode(lumawatch::encode(*p));
    if (!again || !(*again == *p || (again->motionThreshold != again->motionThreshold)))
        std::abort();
    return 0;
}
