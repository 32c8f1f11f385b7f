#pragma once
// The device seam: every byte that reaches a SCSI device goes through Execute. Behind it sit
// the Linux SG_IO pass-through, a Unix socket to the simulator daemon, or the simulator
// itself in-process.

#include "ScsiCommand.h"
#include "ScsiOutcome.h"

#include <cstdint>
#include <string>

namespace zel::scsi {

class ScsiDevice {
public:
    virtual ~ScsiDevice() = default;
    // Carries one command. A device that cannot be reached reports it through the outcome
    // (host status, system error); Execute itself does not throw for device failures.
    virtual ScsiOutcome Execute(const ScsiCommand& command) = 0;

    // Exclusive use of the device for one whole protocol operation (several commands), so
    // that no other program's commands come between them: true once held, false when
    // another program still held it after timeoutMs. Nested calls of one thread count; each
    // successful call is matched by one EndExclusive. A device only this process can reach
    // (the simulator in-process) has nothing to lock.
    virtual bool BeginExclusive(std::uint32_t timeoutMs)
    {
        (void)timeoutMs;
        return true;
    }
    virtual void EndExclusive() {}
    // Why the last BeginExclusive failed when it was not another program holding the device
    // (the lock file cannot be used: "its lock file X is a folder"); empty otherwise.
    virtual std::string ExclusiveProblem() const { return {}; }
    // With such a problem, the system's error number of it when the system refused to open or
    // lock the lock file (EMFILE: too many open files; ENOLCK: a file system without locks); 0
    // where the problem is what is at its path (a link, a folder).
    virtual int ExclusiveError() const { return 0; }
};

}  // namespace zel::scsi
