#pragma once
// The suite's port codes and where they lead. A code, never a text from the user, picks
// the device, through this table:
//
//   code   link in the serial folder   device when the link is absent
//   1-4    COM1 - COM4                  /dev/ttyS0 - /dev/ttyS3
//   160    USB                          /dev/ttyUSB0
//   0      automatic: the paths of 160, then of 1, 2, 3, 4
//
// The serial folder is ${KORVATH_SERIAL:-$XDG_RUNTIME_DIR/korvath/serial}; the simulated
// serial camera puts its links there. Speed codes 1-6 are 9600, 19200, 38400, 57600, 115200
// and 230400 bit/s; 0 is automatic.

#include <string>
#include <vector>

namespace zel::serial {

class SerialPortTable {
public:
    // The folder of the links (see above); no trailing "/".
    static std::string Folder();
    // The device path of a single port code (1-4, 160): the link when it exists, else the
    // system device. Empty for any other code.
    static std::string PathOf(int portCode);
    // The port codes to try for a code: {code} for 1-4 and 160, {160, 1, 2, 3, 4} for 0,
    // nothing for any other code.
    static std::vector<int> CodesToTry(int portCode);
    // Bit/s of a speed code 1-6; 0 for any other code.
    static int BitsPerSecond(int speedCode);
    // The device path of a port name "COM1" .. "COM8" (exactly so): the link COMn in the
    // serial folder when it exists, else /dev/ttyS0 - /dev/ttyS3 for 1-4 and /dev/ttyUSB0 -
    // /dev/ttyUSB3 for 5-8. Empty for any other text.
    static std::string PathOfComName(const std::string& name);
    // The link name of a port code ("COM1" .. "COM4", "USB"); empty for other codes.
    static std::string LinkName(int portCode);
};

}  // namespace zel::serial
