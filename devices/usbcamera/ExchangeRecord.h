#pragma once
// One operation as the simulated camera saw it: what the host asked, what the camera
// answered, the SCSI commands that carried it, faults applied and order violations found.

#include <cstdint>
#include <string>
#include <vector>

namespace korvath::sim {

struct ExchangeRecord {
    std::string op;                     // SetRegister, GetRegister, Command, SetData, GetData, Inquiry, Stray
    int number = -1;                    // register, data register or command number
    std::int64_t value = 0;             // register value written or read, command parameter
    std::uint32_t length = 0;           // data bytes written or read
    std::vector<std::int32_t> words;    // a short data record written (up to 64 bytes), word by word
    int blocks = 0;                     // data blocks moved
    std::vector<std::string> answers;   // the camera's answers in order ("ACK", "NAK", "value", "data", ...)
    std::vector<std::string> cdbs;      // the SCSI commands, "C0", "C1", ...
    std::vector<std::string> faults;    // faults applied
    std::vector<std::string> violations;
    bool complete = false;              // the operation reached its end

    std::string CdbSequence() const;    // "C0 C1 C3 C0 C4 C2 C3"
    std::string ToJson() const;
};

}  // namespace korvath::sim
