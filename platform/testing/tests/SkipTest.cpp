// The tests' skips: a check that cannot be made here is a skip, or a failure under the strict
// switch; a hardware skip stays a skip either way. Each case runs this binary again with a
// filter on one of the forced cases below, with and without the switch, and reads its result.
#include "testing/Skip.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

std::string self() {
  std::array<char, 4096> buf{};
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  return n > 0 ? std::string(buf.data(), static_cast<size_t>(n)) : std::string();
}

struct ForcedRun {
  int exitCode = -1;
  std::string output;
};

// Runs one forced case of this binary (they only run when ZEL_SKIP_FORCED is set).
ForcedRun runForced(const std::string& name, const char* strictValue) {
  const std::string filter = "--gtest_filter=Forced." + name;
  int pipeFd[2];
  if (::pipe(pipeFd) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipeFd[1], 1);
    ::dup2(pipeFd[1], 2);
    ::close(pipeFd[0]);
    ::close(pipeFd[1]);
    ::setenv("ZEL_SKIP_FORCED", "1", 1);
    if (strictValue) ::setenv("ZEL_TESTS_STRICT", strictValue, 1);
    else ::unsetenv("ZEL_TESTS_STRICT");
    const std::string exe = self();
    ::execl(exe.c_str(), exe.c_str(), filter.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipeFd[1]);
  ForcedRun r;
  char chunk[4096];
  ssize_t n;
  while ((n = ::read(pipeFd[0], chunk, sizeof chunk)) > 0) r.output.append(chunk, static_cast<size_t>(n));
  ::close(pipeFd[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

bool forced() { return std::getenv("ZEL_SKIP_FORCED") != nullptr; }

}  // namespace

// The forced cases: they do what a test on a machine without a namespace would do.
TEST(Forced, ACheckThatCannotBeMade) {
  if (!forced()) return;
  ZEL_SKIP_CHECK() << "no pid namespace here: Operation not permitted";
  ADD_FAILURE() << "went on after the skip";
}

TEST(Forced, HardwareTheMachineLacks) {
  if (!forced()) return;
  ZEL_SKIP_FOR_HARDWARE(zel::testing::Hardware::CaptureDevice) << "/dev/video0 is missing";
  ADD_FAILURE() << "went on after the skip";
}

TEST(Forced, ARowThatCannotBeMade) {
  if (!forced()) return;
  zel::testing::skipRow("a device node", "mknod: Operation not permitted");
  SUCCEED();
}

TEST(StrictSwitch, TurnsASkippedCheckIntoAFailureAndLeavesHardwareSkips) {
  struct Row {
    const char* forcedCase;
    const char* strictValue;
    int exitCode;
    const char* mustSay;
  };
  const Row rows[] = {
      {"ACheckThatCannotBeMade", nullptr, 0, "no pid namespace here: Operation not permitted"},
      {"ACheckThatCannotBeMade", "0", 0, "[  SKIPPED ]"},
      {"ACheckThatCannotBeMade", "1", 1, "a check was skipped under ZEL_TESTS_STRICT=1:\nno pid namespace here"},
      {"HardwareTheMachineLacks", nullptr, 0, "no V4L2 capture device: /dev/video0 is missing"},
      {"HardwareTheMachineLacks", "1", 0, "[  SKIPPED ]"},
      {"ARowThatCannotBeMade", nullptr, 0, "[ SKIPPED  ] a device node: mknod: Operation not permitted"},
      {"ARowThatCannotBeMade", "1", 1, "ZEL_TESTS_STRICT=1: a device node: mknod"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.forcedCase) + " with ZEL_TESTS_STRICT=" + (row.strictValue ? row.strictValue : "(unset)"));
    const ForcedRun r = runForced(row.forcedCase, row.strictValue);
    EXPECT_EQ(r.exitCode, row.exitCode) << r.output;
    EXPECT_NE(r.output.find(row.mustSay), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("went on after the skip"), std::string::npos) << r.output;
  }
}
