#pragma once
// A SCSI device reached through a Unix stream socket, as the simulator daemon serves its
// camera devices. Each command is one request and one reply, little-endian:
//
//   request: "ZSQ1", cdb length (1), direction (1: 0 none, 1 out, 2 in), 0 (2),
//            timeout ms (4), data-out length (4), data-in length wanted (4), cdb (16),
//            then the data-out bytes.                                    (36-byte header)
//   reply:   "ZSR1", status (1), sense length (1), host status (2), driver status (2),
//            0 (2), data-in length (4), sense (32), then the data-in bytes. (48-byte header)
//
// The reply may carry more data in than was asked for; only what fits the caller's area is
// stored, the rest is read and dropped and the outcome says so (overrun). A connection that
// breaks is reopened by the next command, so a device that goes away and comes back (unplug
// and replug) is reached again.

#include <string>

#include "DeviceLock.h"
#include "ScsiDevice.h"

namespace zel::scsi {

class SocketScsiDevice : public ScsiDevice {
public:
    static constexpr std::uint32_t kMaxDataLength = 64u * 1024u * 1024u;

    explicit SocketScsiDevice(std::string socketPath);
    ~SocketScsiDevice() override;
    SocketScsiDevice(const SocketScsiDevice&) = delete;
    SocketScsiDevice& operator=(const SocketScsiDevice&) = delete;

    const std::string& Path() const { return m_path; }
    bool Connect();  // true when connected (already, or now)
    // Why the last Connect (or exchange) failed: the system's error number; 0 when none did.
    int LastErrno() const { return m_lastErrno; }
    void Disconnect();

    ScsiOutcome Execute(const ScsiCommand& command) override;
    // An flock on the lock file beside the socket ("<socket>.lock"); a socket itself cannot
    // be locked.
    bool BeginExclusive(std::uint32_t timeoutMs) override { return m_lock.Acquire(timeoutMs); }
    void EndExclusive() override { m_lock.Release(); }
    std::string ExclusiveProblem() const override { return m_lock.Problem(); }
    int ExclusiveError() const override { return m_lock.SystemError(); }
    DeviceLock& Lock() { return m_lock; }
    static std::string LockPath(const std::string& socketPath) { return socketPath + ".lock"; }

private:
    bool WriteAll(const void* data, std::size_t size);
    // Reads exactly size bytes before the deadline; sets m_lastHost on failure.
    bool ReadAll(void* data, std::size_t size, long long deadlineMs);

    std::string m_path;
    int m_fd = -1;
    std::uint16_t m_lastHost = 0;
    int m_lastErrno = 0;
    DeviceLock m_lock;
};

}  // namespace zel::scsi
