#include "ipc/CommandSlot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "automation/ErrorRecord.h"
#include "ipc/RuntimeFolder.h"

namespace zel::ipc {

namespace {
// Longest text the slot hands out; a command is a line of settings, not a file.
constexpr size_t kMaxText = 64 * 1024;
}  // namespace

std::string CommandSlot::path() { return RuntimeFolder::folder() + "/command-slot"; }

void CommandSlot::write(const std::string& text) {
  if (text.size() > kMaxText)
    throw ErrorRecord(7, "CommandSlot.Write", "The command text is too long.");
  const std::string target = path();
  const std::string temp = target + ".tmp-" + std::to_string(::getpid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw ErrorRecord(75, "CommandSlot.Write", "Cannot write the command slot.");
  size_t done = 0;
  bool ok = true;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (!ok || ::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    throw ErrorRecord(75, "CommandSlot.Write", "Cannot write the command slot.");
  }
}

std::string CommandSlot::read() {
  int fd = ::open(path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    throw ErrorRecord(75, "CommandSlot.Read", "Cannot read the command slot.");
  }
  std::string text;
  char buf[4096];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      throw ErrorRecord(75, "CommandSlot.Read", "Cannot read the command slot.");
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
    if (text.size() > kMaxText) {
      ::close(fd);
      throw ErrorRecord(7, "CommandSlot.Read", "The command slot holds too much text.");
    }
  }
  ::close(fd);
  return text;
}

void CommandSlot::clear() { ::unlink(path().c_str()); }

}  // namespace zel::ipc
