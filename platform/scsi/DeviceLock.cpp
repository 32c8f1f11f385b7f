#include "DeviceLock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace zel::scsi {

namespace {

long long SteadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// In a build for the tests, ZEL_SCSI_LOCK_REFUSED=<errno value> makes the system refuse every
// lock file with that error where the system gives it: ENOLCK (a file system without locks, as a
// network runtime folder without its lock service) at the lock itself, every other value at the
// opening, as in a folder the program may not write (EACCES, EDQUOT, which a test run as root on
// a file system without quotas cannot make happen) or a disk that fails (EIO). 0: none.
int RefusedByTestSwitch()
{
#if ZEL_TEST_SWITCHES
    if (const char* text = std::getenv("ZEL_SCSI_LOCK_REFUSED"); text != nullptr && *text != '\0') {
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        if (*end == '\0' && value > 0 && value < 4096)
            return static_cast<int>(value);
    }
#endif
    return 0;
}

}  // namespace

DeviceLock::DeviceLock(int fd, std::string device) : m_fd(fd), m_path(std::move(device)) {}

DeviceLock::DeviceLock(std::string lockFile) : m_ownsFd(true), m_path(std::move(lockFile)) {}

DeviceLock::~DeviceLock()
{
    if (m_ownsFd && m_fd >= 0)
        ::close(m_fd);  // also gives up an flock still held
}

bool DeviceLock::Acquire(std::uint32_t timeoutMs)
{
    const auto now = m_timing.nowMs ? m_timing.nowMs : SteadyMs;
    const long long started = now();
    {
        std::lock_guard guard(m_ownerMutex);
        if (m_depth > 0 && m_owner == std::this_thread::get_id()) {
            ++m_depth;
            return true;
        }
    }
    // Another thread of this process first, then other processes, within one time-out.
    if (!m_mutex.try_lock_for(std::chrono::milliseconds(timeoutMs))) {
        m_lastError = EWOULDBLOCK;
        return false;
    }
    const long long spent = now() - started;
    const std::uint32_t left = spent >= timeoutMs ? 0 : static_cast<std::uint32_t>(timeoutMs - spent);
    if (!LockFile(left, now())) {
        m_mutex.unlock();
        return false;
    }
    std::lock_guard guard(m_ownerMutex);
    m_owner = std::this_thread::get_id();
    m_depth = 1;
    return true;
}

namespace {

// What is at a lock file's path that is no file, in words ("a named pipe").
const char* NoFileKind(mode_t mode)
{
    return S_ISFIFO(mode) ? "a named pipe" : S_ISSOCK(mode) ? "a socket" : "a device";
}

}  // namespace

bool DeviceLock::LockFile(std::uint32_t timeoutMs, long long started)
{
    m_problem.clear();
    m_systemError = 0;
    const int refused = m_ownsFd ? RefusedByTestSwitch() : 0;
    if (m_fd < 0 && m_ownsFd) {
        const int refusedOpen = refused == ENOLCK ? 0 : refused;
        if (refusedOpen != 0)
            errno = refusedOpen;
        const int fd =
            refusedOpen != 0 ? -1 : ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (fd < 0) {
            m_lastError = errno;
            struct stat atPath {};
            if (m_lastError == ELOOP) {
                m_problem = "its lock file " + m_path + " is a link";
            } else if (m_lastError == EISDIR) {
                m_problem = "its lock file " + m_path + " is a folder";
            } else if (refusedOpen == 0 && ::lstat(m_path.c_str(), &atPath) == 0 && !S_ISREG(atPath.st_mode) &&
                       !S_ISDIR(atPath.st_mode) && !S_ISLNK(atPath.st_mode)) {
                // A socket cannot be opened at all (ENXIO): what is there, not the system's refusal.
                m_problem = "its lock file " + m_path + " is not a file (" + NoFileKind(atPath.st_mode) + ")";
            } else {
                // The system's own refusal (a read-only folder, a full disk, a disk that fails): its
                // words, and its number for the caller to tell it from another program.
                m_systemError = m_lastError;
                m_problem = "its lock file " + m_path + " cannot be opened (" + std::strerror(m_lastError) + ")";
            }
            return false;
        }
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            m_lastError = EINVAL;
            m_problem = "its lock file " + m_path + " is not a file (" + NoFileKind(info.st_mode) + ")";
            return false;
        }
        m_fd = fd;
    }
    if (m_fd < 0) {
        m_lastError = EBADF;
        return false;
    }
    const auto now = m_timing.nowMs ? m_timing.nowMs : SteadyMs;
    int pause = 1;
    for (;;) {
        int error = ENOLCK;
        if (refused != ENOLCK) {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
                return true;
            error = errno;
        }
        if (error == EINTR)
            continue;
        if (error != EWOULDBLOCK) {
            // The system refused the lock itself (ENOLCK: a file system that keeps no locks), which
            // no other program explains.
            m_lastError = error;
            m_systemError = error;
            const std::string what = m_ownsFd        ? "its lock file " + m_path
                                     : m_path.empty() ? std::string("its device")
                                                      : "its device " + m_path;
            m_problem = what + " cannot be locked (" + std::strerror(error) + ")";
            return false;
        }
        const long long left = static_cast<long long>(timeoutMs) - (now() - started);
        if (left <= 0) {
            m_lastError = EWOULDBLOCK;
            return false;
        }
        // The holder's operation usually ends within milliseconds; the pauses grow to 20 ms.
        const int wait = static_cast<int>(std::min<long long>(pause, left));
        if (m_timing.sleepMs)
            m_timing.sleepMs(wait);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        pause = std::min(pause * 2, 20);
    }
}

void DeviceLock::Release()
{
    {
        std::lock_guard guard(m_ownerMutex);
        if (m_depth == 0 || m_owner != std::this_thread::get_id())
            return;
        if (--m_depth > 0)
            return;
        m_owner = std::thread::id();
    }
    if (m_fd >= 0)
        ::flock(m_fd, LOCK_UN);
    m_mutex.unlock();
}

}  // namespace zel::scsi
