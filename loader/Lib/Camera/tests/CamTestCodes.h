#pragma once
// What the camera-link tests on a scripted camera share: the protocol's control bytes and the
// code of the error a call raises.
#include <cstdint>

#include "Camera/CCamException.h"

namespace camtest {

namespace control {
constexpr std::uint8_t ACK = 0x06, NAK = 0x15, DC1 = 0x11, CAN = 0x18, STX = 0x02, ETX = 0x03, ENQ = 0x05;
}  // namespace control

// The code of the camera error f raises (0 for none; -1000 for any other error of the family).
template <class F>
int CodeOf(F&& f)
{
    try {
        f();
    } catch (CCamException* e) {
        const int code = e->GetCode();
        e->Delete();
        return code;
    } catch (CException* e) {
        e->Delete();
        return -1000;
    }
    return 0;
}

}  // namespace camtest
