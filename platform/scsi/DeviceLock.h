#pragma once
// Exclusive use of one device across processes, held around each whole protocol operation
// (a command with all its data blocks and its completion), so that the packets of two
// programs using the same camera never interleave.
//
// The lock is an flock: on the device node itself (SG_IO devices), or on a lock file beside
// a device socket ("<socket>.lock", created 0600), which cannot be locked itself; anything but
// a regular file at that path (a link, a folder, a named pipe, a device) is refused. The system
// releases it when the holder exits or crashes. Threads of one process exclude each other
// through a mutex first; nested acquisitions by the thread that holds the lock count, and
// only the last release gives the lock up.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace zel::scsi {

class DeviceLock {
public:
    // How a wait for another process passes; replaceable for tests (no real waiting there).
    struct Timing {
        std::function<long long()> nowMs;     // a monotonic clock in milliseconds
        std::function<void(int ms)> sleepMs;  // waits this long
    };

    // Locks this open descriptor of the device (not owned, not closed); `device` names it in a
    // problem.
    explicit DeviceLock(int fd, std::string device = {});
    // Locks the file at this path, opened (and created 0600) on first use.
    explicit DeviceLock(std::string lockFile);
    ~DeviceLock();
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

    // True once this thread holds the lock; false when it could not be had within timeoutMs
    // (another program holds it, or the lock file cannot be opened: LastError says which).
    bool Acquire(std::uint32_t timeoutMs);
    // Gives up one acquisition of this thread.
    void Release();
    // errno of the last failed Acquire (EWOULDBLOCK: another holder until the time-out).
    int LastError() const { return m_lastError; }
    // Why the last failed Acquire could not use the lock file ("its lock file X is a
    // folder"); empty when another holder kept the lock.
    const std::string& Problem() const { return m_problem; }
    // With such a problem, the system's error number where the system refused to open or lock
    // the file (EMFILE, EROFS, ENOLCK, EIO, ...); 0 where something that is no file is at its
    // path (a link, a folder, a named pipe, a socket, a device), or when another holder kept it.
    int SystemError() const { return m_problem.empty() ? 0 : m_systemError; }

    void SetTiming(Timing timing) { m_timing = std::move(timing); }

private:
    bool LockFile(std::uint32_t timeoutMs, long long started);

    std::timed_mutex m_mutex;      // held by the owning thread from first acquire to last release
    std::mutex m_ownerMutex;       // guards m_owner and m_depth
    std::thread::id m_owner;
    int m_depth = 0;
    int m_fd = -1;
    bool m_ownsFd = false;
    std::string m_path;
    int m_lastError = 0;
    int m_systemError = 0;
    std::string m_problem;
    Timing m_timing;
};

}  // namespace zel::scsi
