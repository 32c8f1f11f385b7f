/*
 * Turns a failure code into the text a client is shown, by table lookup for the low codes and by
 * comparison for two higher ones, with a general text for the rest.
 */
#include "TresselError.h"

namespace TRESSELLib {

std::string TresselError::TextOf(int code)
{
    // The position in the table is the code, so the empty entry 0 must stay and new texts may only
    // be added in step with the bound below: code 12 gives "Camera not responding."
    static const char* const texts[] = {
        "",
        "Invalid parameter sent to camera.",
        "Parameter sent to camera was outside the valid range.",
        "Specified communications port was not available.",
        "Error communicating with camera.",
        "Insufficient disk space available to complete transaction.",
        "User disconnected from camera.",
        "Bad close.",
        "Bad write.",
        "Bad execute.",
        "Bad read.",
        "Bad open.",
        "Camera not responding.",
        "Bad response.",
        "Nak1 response.",
        "DC1 response.",
        "Bad checksum.",
        "Bad getlong.",
        "Bad rcvlen.",
        "User break.",
        "Session closed.",
        "USB not responding.",
    };
    if (code >= 1 && code <= 21)
        return texts[code];
    if (code == 101)
        return "Error_Memory.";
    if (code == 102)
        return "Error preview number.";
    return "Unknown camera error.";
}

}  // namespace TRESSELLib
