/*
 * Extracts the sense key from raw sense data and renders an outcome as one line of text.
 */
#include "ScsiOutcome.h"

#include <cstdio>
#include <cstring>

namespace zel::scsi {

std::uint8_t ScsiOutcome::SenseKey() const
{
    if (sense.empty())
        return 0;
    // The top bit is not part of the response code: 0xF0 counts as 0x70, fixed format, with the
    // key in byte 2.
    const std::uint8_t code = sense[0] & 0x7F;
    if ((code == 0x70 || code == 0x71) && sense.size() > 2)
        return sense[2] & 0x0F;
    if ((code == 0x72 || code == 0x73) && sense.size() > 1)
        return sense[1] & 0x0F;
    return 0;
}

std::string ScsiOutcome::Describe() const
{
    char text[160];
    std::snprintf(text, sizeof text, "status 0x%02X, host 0x%02X, driver 0x%02X, sense key 0x%X",
                  status, hostStatus, driverStatus, SenseKey());
    std::string result = text;
    if (systemError != 0) {
        result += ", ";
        result += std::strerror(systemError);
    }
    return result;
}

}  // namespace zel::scsi
