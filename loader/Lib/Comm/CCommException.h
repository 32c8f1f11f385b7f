#pragma once

#include "Image/CComException.h"

// The serial link's error. Its code is the cause below; its subcode the system's error number
// for cause -1 and -1 otherwise; its message is empty; file and line name the raising source.
// Neither code is derived from the other: a missing one stays -1.
class CCommException : public CComException {
public:
    enum {
        cause_NoCause = -1,              // a system call failed; the subcode is its error number
        cause_CannotOpen = 2,            // the device cannot be opened (missing, not a port, in use)
        cause_NotOpen = 3,               // SetParam on a closed port
        cause_PortInUse = 4,             // a transfer started while one of its direction is pending
        cause_NotSupported_BaudRate = 5, // the rate is not settable, or the line settings were refused
        cause_NotSupported_Parity = 6,
        cause_NotSupported_StopBits = 7,
        cause_NotSupported_DataBits = 8,
        cause_NotSupported_Handshake = 9,
    };

    CCommException(int code, int subcode, const char* message, const char* file, int line);

    const char* GetRuntimeClassName() const override;
    int CodeFromSubCode(int subcode) const override;
    int SubCodeFromCode(int code) const override;
};

// Raises a new CCommException of cause with subcode, naming the port's source unit and line.
[[noreturn]] void ThrowCommException(int cause, int subcode, int line);
