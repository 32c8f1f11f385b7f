#pragma once
// A mutex shared by the processes of one user under a name: an flock on a file in the
// per-user runtime folder ("vellmar/mutex/<name>"). The lock goes with the process when it
// dies. Waiting polls the lock in short steps of the injectable clock, with the event loop
// running meanwhile.

#include <cstdint>
#include <string>

#include "automation/Clock.h"

namespace zel::ipc {

class NamedMutex {
 public:
  explicit NamedMutex(std::string name);
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Takes the mutex, waiting at most timeoutMs of the clock (0: one attempt). False when
  // another holder kept it for the whole time. Throws ErrorRecord when the lock file
  // cannot be opened. Taking a mutex this object already holds returns true.
  bool lock(std::int64_t timeoutMs, Clock& clock = Clock::current());
  // Releases the mutex (nothing when it is not held).
  void unlock();
  bool isLocked() const { return fd_ >= 0; }

  const std::string& name() const { return name_; }
  // The lock file of a name.
  static std::string lockFile(const std::string& name);

 private:
  std::string name_;
  int fd_ = -1;
};

}  // namespace zel::ipc
