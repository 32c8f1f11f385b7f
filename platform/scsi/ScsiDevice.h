#pragma once
// The device seam: every byte that reaches a SCSI device goes through Execute. Behind it sit
// the Linux SG_IO pass-through, a Unix socket to the simulator daemon, or the simulator
// itself in-process.

#include "ScsiCommand.h"
#include "ScsiOutcome.h"

namespace zel::scsi {

class ScsiDevice {
public:
    virtual ~ScsiDevice() = default;
    // Carries one command. A device that cannot be reached reports it through the outcome
    // (host status, system error); Execute itself does not throw for device failures.
    virtual ScsiOutcome Execute(const ScsiCommand& command) = 0;
};

}  // namespace zel::scsi
