#pragma once
// Faults the simulated serial camera can be told to show. Each fault waits for `skip`
// matching occasions, then acts on the next `times` ones (-1: every one from then on).
// `code` narrows command faults to one command code (-1: any command).

#include <cstdint>
#include <string>

namespace korvath::serialsim {

struct SerialCameraFault {
    enum class Kind {
        Dc1,            // the command is refused with DC1
        Nak,            // the command is answered with NAK
        BadChecksum,    // the camera's next block carries a wrong checksum
        NoAnswer,       // the command (or wake-up) gets no answer at all
        Delay,          // the answer comes `ms` later
        NotReady,       // the readiness poll answers 0
        SlowConnect,    // the wake-up is answered with "more time" (0xE1) instead of NAK
        RefuseConnect,  // the wake-up is answered with CAN
        Cancel,         // the command is answered with CAN (the camera abandons it)
        Disconnect,     // the command is answered with 0xFF (the camera leaves the session)
        Stall,          // `ms` / 1000 + 1 bytes 0xE1 ("more time"), 1000 ms apart, before the answer
        BadBlockNumber, // the camera's next block carries a wrong block number
        Oversize,       // the camera's next block announces more than 2170 bytes and sends them
        DropBytes,      // the camera's next block loses its last three bytes on the line
        Noise,          // stray bytes (0x5A 0x00 0x7E) before the camera's next answer
    };
    Kind kind = Kind::Dc1;
    int times = 1;
    int skip = 0;
    int code = -1;
    int ms = 0;

    static bool KindFromName(const std::string& name, Kind& kind);
    static std::string NameOf(Kind kind);
};

}  // namespace korvath::serialsim
