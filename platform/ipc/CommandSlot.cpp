#include "ipc/CommandSlot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "automation/ErrorRecord.h"
#include "files/WholeFile.h"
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
  // Replaced whole (a reader sees the old text or the new one), private to the user.
  zel::files::WriteOptions slot;
  slot.newFileMode = 0600;
  const std::string at = path();
  // The writer's reason (a full runtime folder, a slot marked immutable, ...) says why.
  if (const zel::files::FileWriteResult written = zel::files::writeWholeFile(at, text, slot); !written.ok())
    throw ErrorRecord(75, "CommandSlot.Write", "The command slot " + at + " cannot be written: " + written.reason() + ".");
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
