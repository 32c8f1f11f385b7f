#pragma once
// One camera found by discovery: its place in the camera list, the device it is reached
// through, and the flags and counters that the packet protocol and the manager share.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "ScsiDevice.h"
#include "YarvPictureClaim.h"

class CYarvCameraNode {
public:
    CYarvCameraNode() = default;
    virtual ~CYarvCameraNode()
    {
        if (worker.joinable())
            worker.join();
    }
    CYarvCameraNode(const CYarvCameraNode&) = delete;
    CYarvCameraNode& operator=(const CYarvCameraNode&) = delete;

    CYarvCameraNode* next = nullptr;
    CYarvCameraNode* previous = nullptr;
    std::string devicePath;  // the driver device ("<folder>/yarv<n>") or a /dev/sg path
    std::string shortName;   // first word of the product identification; empty if not accepted
    // Discovery found the product identification in the supported-camera list: only such a
    // device is ever opened for vendor commands.
    bool accepted = false;
    // The last discovery could not ask the device what it is because another program kept it
    // for the whole time-out: a device not accepted for that reason is busy, not refused.
    bool heldElsewhere = false;
    // The system refused what the last discovery needed to ask the device (the errno value of
    // too many open files, not enough memory, a read-only folder); 0 otherwise.
    int probeError = 0;
    // What kept the last discovery from learning the device's product identification (the
    // lock file the system refused, the device that did not answer, ...); empty when it did.
    std::string probeProblem;
    // The open device; none while the camera is not open.
    std::shared_ptr<zel::scsi::ScsiDevice> device;
    std::atomic<std::int32_t> cancel{0};  // non-zero ends a data read after its current block
    std::atomic<std::int32_t> busy{0};    // 1 while an asynchronous capture runs
    std::uint32_t byteTotal = 0;          // bytes received so far by a picture or index read
    std::uint32_t lastBlockLength = 0;    // length of the last block of that read
    std::thread worker;                   // the last asynchronous capture's thread
    // This program's claim on the camera's current picture, shared with the other programs
    // that use the camera; none where no record can be kept (a device only this process
    // reaches).
    std::shared_ptr<YarvPictureClaim> claim;
    // When this program last gave up on the camera because another program kept it for the
    // whole time-out (transport clock, milliseconds); -1: not since its last operation.
    long long busyRefusedMs = -1;
    // When the last step of the clean-up after that time-out (a refusal of one try) came.
    long long busyCleanUpMs = -1;
};
