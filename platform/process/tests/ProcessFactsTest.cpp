// The process facts against what the system shows: a child's start time as ps would give it,
// a process that ended, and the identities the other readers of /proc rely on.
#include "process/ProcessFacts.h"
#include "testing/Skip.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sched.h>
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

// A process in a pid namespace of its own that still sees the parent's /proc: its own start
// is read through /proc/self and matches what the parent reads for it, while its own number
// names another process there, so it says that /proc does not show its pids.
TEST(ProcessFacts, InAPidNamespaceWithoutItsOwnProcTheOwnStartIsStillRight) {
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t outer = ::fork();
  ASSERT_GE(outer, 0);
  if (outer == 0) {
    // The namespace itself, else one inside a user namespace of our own (a container that
    // may not make namespaces as root).
    if (::unshare(CLONE_NEWPID) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) ::_exit(77);
    const pid_t inner = ::fork();
    if (inner == 0) {
      std::uint64_t start = 0;
      const int error = zel::process::ownStart(start);
      const unsigned long long facts[3] = {static_cast<unsigned long long>(error), start,
                                           zel::process::procShowsOwnPids() ? 1ull : 0ull};
      (void)!::write(report[1], facts, sizeof facts);
      ::_exit(::getpid() == 1 ? 0 : 2);
    }
    int status = 0;
    ::waitpid(inner, &status, 0);
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 3);
  }
  ::close(report[1]);
  unsigned long long facts[3] = {};
  const ssize_t got = ::read(report[0], facts, sizeof facts);
  ::close(report[0]);
  int status = 0;
  ::waitpid(outer, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) {
    ZEL_SKIP_CHECK() << "this machine refuses a pid namespace, also inside a user namespace";
    return;
  }
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the inner process is the namespace's first";
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof facts));
  EXPECT_EQ(facts[0], 0u) << "own start read";
  EXPECT_EQ(facts[2], 0u) << "our number 1 is another process in this /proc";
  std::uint64_t self = 0;
  ASSERT_EQ(zel::process::ownStart(self), 0);
  EXPECT_TRUE(zel::process::procShowsOwnPids());
  EXPECT_GE(facts[1], self) << "the inner process started after this one";
}

}  // namespace
