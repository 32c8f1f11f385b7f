#pragma once
// What a device reports back for one command: the SCSI status byte, the sense data, the
// host adapter and driver statuses (Linux DID_* / DRIVER_* codes), how many bytes of data
// in arrived, and whether the device had more data than the caller's area could hold.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zel::scsi {

struct ScsiOutcome {
    // SCSI status codes used here.
    static constexpr std::uint8_t kGood = 0x00;
    static constexpr std::uint8_t kCheckCondition = 0x02;
    static constexpr std::uint8_t kBusy = 0x08;
    // Host statuses (as the Linux SCSI layer numbers them).
    static constexpr std::uint16_t kHostOk = 0x00;
    static constexpr std::uint16_t kHostNoConnect = 0x01;
    static constexpr std::uint16_t kHostTimeOut = 0x03;
    static constexpr std::uint16_t kHostError = 0x07;

    std::uint8_t status = kGood;
    std::uint16_t hostStatus = kHostOk;
    std::uint16_t driverStatus = 0;
    std::vector<std::uint8_t> sense;  // at most 32 bytes
    std::size_t dataInLength = 0;     // bytes stored into the command's data-in area
    bool overrun = false;             // the device offered more data in than the area holds
    int systemError = 0;              // errno of a failed system call, 0 otherwise

    bool Good() const {
        return status == kGood && hostStatus == kHostOk && driverStatus == 0 && systemError == 0;
    }
    // Sense key of fixed or descriptor format sense data, 0 when there is none.
    std::uint8_t SenseKey() const;
    // A short readable account of the outcome, for error texts and logs.
    std::string Describe() const;
};

}  // namespace zel::scsi
