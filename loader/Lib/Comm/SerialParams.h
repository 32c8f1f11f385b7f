#pragma once

#include <cstdint>

// The serial line settings the camera protocol fills and hands to CSerialPort::SetParam.
// Codes, not values: baudRate 1-25, parity 0-4 (none, odd, even, mark, space), stopBits 0-2
// (one, one and a half, two), dataBits 0-5 (4, 5, 6, 7, 8, 16 bits); see CSerialPortWin32 for
// the tables.
struct SerialParams {
    int32_t baudRate = 0;
    int32_t parity = 0;
    int32_t stopBits = 0;
    int32_t dataBits = 0;
    int32_t dtrDsr = 0;
    int32_t xonXoffIn = 0;
    int32_t xonXoffOut = 0;
    char xonChar = 0;
    char xoffChar = 0;
    int32_t rtsCts = 0;
};
