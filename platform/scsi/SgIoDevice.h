#pragma once
// A SCSI generic device (/dev/sg*) driven with the SG_IO request. The ioctl call is
// injectable so the request structure it fills can be checked without a device.

#include <functional>
#include <memory>
#include <string>

#include "DeviceLock.h"
#include "ScsiDevice.h"

namespace zel::scsi {

class SgIoDevice : public ScsiDevice {
public:
    // Stands in for ioctl(fd, request, argument); returns -1 and sets errno on failure.
    using IoctlFunction = std::function<int(int fd, unsigned long request, void* argument)>;

    // Takes ownership of fd (closed on destruction when >= 0); `path` names the device where its
    // lock is refused.
    explicit SgIoDevice(int fd, IoctlFunction ioctlFunction = {}, const std::string& path = {});
    ~SgIoDevice() override;
    SgIoDevice(const SgIoDevice&) = delete;
    SgIoDevice& operator=(const SgIoDevice&) = delete;

    // Opens a device path read-write; throws ScsiError when it cannot be opened.
    static std::unique_ptr<SgIoDevice> Open(const std::string& path, IoctlFunction ioctlFunction = {});

    ScsiOutcome Execute(const ScsiCommand& command) override;
    // An flock on the open device node.
    bool BeginExclusive(std::uint32_t timeoutMs) override { return m_lock.Acquire(timeoutMs); }
    void EndExclusive() override { m_lock.Release(); }
    std::string ExclusiveProblem() const override { return m_lock.Problem(); }
    int ExclusiveError() const override { return m_lock.SystemError(); }
    DeviceLock& Lock() { return m_lock; }

private:
    int m_fd;
    IoctlFunction m_ioctl;
    DeviceLock m_lock;
};

}  // namespace zel::scsi
