#pragma once
// One scripted misbehaviour of the simulated camera.

#include <cstdint>
#include <optional>
#include <string>

namespace korvath::sim {

struct CameraFault {
    enum class Kind {
        Answer,        // the camera's next control answer is `byte` (NAK, DC1, CAN, ...) instead
        Completion,    // the answer after a command has been carried out is `byte`, not ENQ
        BadChecksum,   // the next register value or data packet carries a wrong checksum
        ChecksumFFFF,  // the next data packet carries the checksum word 0xFFFF
        NoAnswer,      // the camera has nothing ready for the next receive
        Delay,         // the next answer is held for delayMs before it is announced
        ExtraBytes,    // the next packet read (0xC2) comes with `extra` bytes more than asked
        Unplug,        // the camera goes away after `after` more SCSI commands
    };

    Kind kind = Kind::Answer;
    int count = 1;              // how many times it applies
    std::string op = "any";     // "set", "get", "command", "write", "read" or "any"
    int number = -1;            // register or command number it applies to, -1 any
    std::uint8_t byte = 0x15;   // Answer, Completion
    int delayMs = 0;            // Delay
    int extra = 0;              // ExtraBytes
    int after = 0;              // Unplug

    bool Matches(const std::string& operation, int operationNumber) const
    {
        return (op == "any" || op == operation) && (number < 0 || number == operationNumber);
    }
    static std::optional<Kind> KindFromName(const std::string& name);
    static const char* Name(Kind kind);
};

}  // namespace korvath::sim
