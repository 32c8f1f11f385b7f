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
// lock file with that error, as it would in a folder the program may not write: EACCES and
// EDQUOT, which a test run as root on a file system without quotas cannot make happen. 0: none.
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

DeviceLock::DeviceLock(int fd) : m_fd(fd) {}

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

bool DeviceLock::LockFile(std::uint32_t timeoutMs, long long started)
{
    m_problem.clear();
    if (m_fd < 0 && m_ownsFd) {
        const int refused = RefusedByTestSwitch();
        if (refused != 0)
            errno = refused;
        const int fd =
            refused != 0 ? -1 : ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (fd < 0) {
            m_lastError = errno;
            m_problem = "its lock file " + m_path + " " +
                        (m_lastError == ELOOP    ? std::string("is a link")
                         : m_lastError == EISDIR ? std::string("is a folder")
                                                 : "cannot be opened (" + std::string(std::strerror(m_lastError)) + ")");
            return false;
        }
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            m_lastError = EINVAL;
            m_problem = "its lock file " + m_path + " is not a file (" +
                        (S_ISFIFO(info.st_mode) ? "a named pipe" : S_ISSOCK(info.st_mode) ? "a socket" : "a device") +
                        ")";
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
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK) {
            m_lastError = errno;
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
