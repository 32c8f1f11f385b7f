/*
 * Implements the mutex with a non-blocking flock that is retried until a deadline on the given
 * clock. Holding the lock means keeping the descriptor open in fd_.
 */
#include "ipc/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "automation/ErrorRecord.h"
#include "ipc/ClockWait.h"
#include "ipc/RuntimeFolder.h"

namespace zel::ipc {

namespace {
// Clock milliseconds between two attempts while another holder keeps the mutex.
constexpr std::int64_t kPollMs = 5;
}  // namespace

NamedMutex::NamedMutex(std::string name) : name_(std::move(name)) {}

NamedMutex::~NamedMutex() { unlock(); }

std::string NamedMutex::lockFile(const std::string& name) {
  return RuntimeFolder::folder("mutex") + "/" + RuntimeFolder::safeName(name);
}

bool NamedMutex::lock(std::int64_t timeoutMs, Clock& clock) {
  if (fd_ >= 0) return true;
  const std::string path = lockFile(name_);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    throw ErrorRecord(75, "NamedMutex.Lock", "Cannot open the lock file of " + name_ + ".");
  // A negative timeout counts as 0, which still makes one attempt.
  const std::int64_t deadline = clock.monotonicMs() + std::max<std::int64_t>(timeoutMs, 0);
  while (true) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      fd_ = fd;
      return true;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      ::close(fd);
      throw ErrorRecord(75, "NamedMutex.Lock", "Cannot lock " + name_ + ".");
    }
    std::int64_t left = deadline - clock.monotonicMs();
    if (left <= 0) break;
    // The last step is shortened to end at the deadline: a timeout of 12 waits 5, 5 and 2 ms if
    // the clock moves exactly so, followed by a final attempt.
    ClockWait::wait(std::min(left, kPollMs), clock);
  }
  ::close(fd);
  return false;
}

// The lock file stays on disk; removing it could leave two processes holding locks on different
// files of the same name.
void NamedMutex::unlock() {
  if (fd_ < 0) return;
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace zel::ipc
