// The process facts against what the system shows: a child's start time as ps would give it,
// a process that ended, and the identities the other readers of /proc rely on.
#include "process/ProcessFacts.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using zel::process::processStart;

// Field 22 of /proc/<pid>/stat counted the plain way, for a command name without blanks.
unsigned long long startByFields(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string field;
  for (int i = 1; i <= 22 && (in >> field); ++i) {}
  return std::stoull(field);
}

TEST(ProcessFacts, AProcessStartIsTheSystemsWhateverItsCommandName) {
  // Command names with blanks and parentheses, which a count of fields from the left gets
  // wrong, and a plain one compared with the plain count.
  for (const char* name : {"plain", "a b) c", "((x) ) )", ""}) {
    SCOPED_TRACE(name);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::prctl(PR_SET_NAME, name);
      char c = 1;
      (void)!::write(ready[1], &c, 1);
      ::pause();
      ::_exit(0);
    }
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    std::uint64_t start = 0;
    EXPECT_EQ(processStart(child, start), 0);
    std::uint64_t self = 0;
    ASSERT_EQ(processStart(::getpid(), self), 0);
    EXPECT_GE(start, self);
    if (std::string(name) == "plain") {
      EXPECT_EQ(start, startByFields(child));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(processStart(child, start), ENOENT) << "a process that ended";
    ::close(ready[0]);
    ::close(ready[1]);
  }
  std::uint64_t start = 0;
  EXPECT_EQ(processStart(0, start), ENOENT);
  EXPECT_EQ(processStart(-5, start), ENOENT);
}

TEST(ProcessFacts, IdentitiesAreTheFirstLinesTheSystemShows) {
  std::string boot;
  std::getline(std::ifstream("/proc/sys/kernel/random/boot_id"), boot);
  EXPECT_EQ(zel::process::bootId(), boot);
  EXPECT_EQ(zel::process::bootId().size(), 36u);

  std::string machine;
  std::getline(std::ifstream("/etc/machine-id"), machine);
  if (machine.empty()) std::getline(std::ifstream("/var/lib/dbus/machine-id"), machine);
  EXPECT_EQ(zel::process::machineId(), machine);

  struct stat st {};
  ASSERT_EQ(::stat("/proc/self/ns/pid", &st), 0);
  EXPECT_EQ(zel::process::namespaceId("pid"), static_cast<std::uint64_t>(st.st_ino));
  EXPECT_EQ(zel::process::namespaceId("no-such-kind"), 0u);
  EXPECT_EQ(zel::process::firstLineOf("/no/such/file"), "");
}

}  // namespace
