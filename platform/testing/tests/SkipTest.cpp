// The tests' skips: a check that cannot be made here is a skip, or a failure under the strict
// switch; a hardware skip stays a skip either way. Each case runs this binary again with a
// filter on one of the forced cases below, with and without the switch, and reads its result.
#include "testing/Skip.h"
#include "testing/CtestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string self() {
  std::array<char, 4096> buf{};
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  return n > 0 ? std::string(buf.data(), static_cast<size_t>(n)) : std::string();
}

struct ProgramRun {
  int exitCode = -1;
  std::string output;
};

// Runs a program (its standard output and error read together) with the strict switch set to
// STRICTVALUE (unset where null) and ZEL_SKIP_FORCED set when FORCED.
ProgramRun runWithSwitch(const std::vector<std::string>& args, const char* strictValue, bool forced) {
  int pipeFd[2];
  if (::pipe(pipeFd) != 0) return {};
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipeFd[1], 1);
    ::dup2(pipeFd[1], 2);
    ::close(pipeFd[0]);
    ::close(pipeFd[1]);
    if (forced) ::setenv("ZEL_SKIP_FORCED", "1", 1);
    if (strictValue) ::setenv("ZEL_TESTS_STRICT", strictValue, 1);
    else ::unsetenv("ZEL_TESTS_STRICT");
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pipeFd[1]);
  ProgramRun r;
  char chunk[4096];
  ssize_t n;
  while ((n = ::read(pipeFd[0], chunk, sizeof chunk)) > 0) r.output.append(chunk, static_cast<size_t>(n));
  ::close(pipeFd[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

// Runs one forced case of this binary (they only run when ZEL_SKIP_FORCED is set).
ProgramRun runForced(const std::string& name, const char* strictValue) {
  return runWithSwitch({self(), "--gtest_filter=Forced." + name}, strictValue, true);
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
    const ProgramRun r = runForced(row.forcedCase, row.strictValue);
    EXPECT_EQ(r.exitCode, row.exitCode) << r.output;
    EXPECT_NE(r.output.find(row.mustSay), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("went on after the skip"), std::string::npos) << r.output;
  }
}

// Shell tests end a check they cannot make with scripts/tests/skip.sh: ctest's skip code 77, or
// a failure with the reason under the switch.
TEST(StrictSwitch, TurnsAShellTestsSkipIntoAFailure) {
  const std::string source = zel::testing::sourceDir();
  const std::string script = std::string(". '") + source + "/scripts/tests/skip.sh'; zel_skip_check no pid namespace here; echo went on";
  struct Row {
    const char* strictValue;
    int exitCode;
    const char* says;
  };
  const Row rows[] = {
      {nullptr, 77, "SKIP: no pid namespace here\n"},
      {"0", 77, "SKIP: no pid namespace here\n"},
      {"1", 1, "FAIL: a check was skipped under ZEL_TESTS_STRICT=1: no pid namespace here\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("ZEL_TESTS_STRICT=") + (row.strictValue ? row.strictValue : "(unset)"));
    const ProgramRun r = runWithSwitch({"/bin/bash", "-c", script}, row.strictValue, false);
    EXPECT_EQ(r.exitCode, row.exitCode) << r.output;
    EXPECT_EQ(r.output, row.says);
  }
}
