// A start's limits, met in a child process of the test whose limits are set as a shell's
// `ulimit` would set them: the soft open-file limit raised to 1024 or the hard limit, never
// lowered, and what a program it starts then inherits (a real shell asked for `ulimit -Sn`); the
// lines of a start the limits leave short; the need of the platform a start uses; a program's
// whole run, whose memory that runs out (or any other error) ends it with one line and exit 1.
#include "process/StartLimits.h"
#include "testing/Skip.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define ZEL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEL_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef ZEL_ADDRESS_SANITIZER
#define ZEL_ADDRESS_SANITIZER 0
#endif

namespace {

using zel::process::AddressSpaceNeed;
using zel::process::StartNeeds;

// Runs `body` in a child and gives what it wrote to the pipe, or the reason it ended otherwise.
std::string InChild(const std::function<std::string()>& body) {
  int out[2];
  if (::pipe(out) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    const std::string said = body();
    (void)!::write(out[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string said;
  char chunk[256];
  for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    said.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child ended with status " + std::to_string(status);
  return said;
}

// Runs `run` as a program's whole run (runWholeProgram, argv[0] `program`) in a child under an
// address-space limit (0: none); gives its exit code and what it wrote on standard error,
// "<code>|<error>".
std::string WholeRunInChild(const char* program, std::uint64_t limitKb, int (*run)(int, char**)) {
  int err[2];
  if (::pipe(err) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(err[0]);
    ::dup2(err[1], STDERR_FILENO);
    const struct rlimit limit {limitKb * 1024, limitKb * 1024};
    if (limitKb != 0 && ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(120);
    char* argv[] = {const_cast<char*>(program), nullptr};
    ::_exit(zel::process::runWholeProgram(1, argv, run));
  }
  ::close(err[1]);
  std::string said;
  char chunk[256];
  for (ssize_t n; (n = ::read(err[0], chunk, sizeof chunk)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    said.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(err[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status)) return "the child ended with status " + std::to_string(status);
  return std::to_string(WEXITSTATUS(status)) + "|" + said;
}

// What this process holds of address space now, in KB.
std::uint64_t HeldKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7));
  return 0;
}

// The soft open-file limit a program started now sees, as its shell reports it.
std::string SoftLimitOfAChild() {
  FILE* shell = ::popen("ulimit -Sn", "r");
  if (!shell) return "no shell";
  char line[64] = {};
  const bool read = std::fgets(line, sizeof line, shell) != nullptr;
  ::pclose(shell);
  std::string text = read ? line : "";
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

TEST(StartLimits, TheSoftOpenFileLimitIsRaisedTo1024OrTheHardLimitAndNeverLowered) {
  struct rlimit own {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
  struct Row {
    rlim_t soft, hard;
    rlim_t raised;  // the soft limit after the raise, and what a child sees
  } rows[] = {
      {12, 1024, 1024}, {16, 4096, 1024}, {12, 16, 16}, {22, 22, 22}, {1024, 1024, 1024}, {2000, 4096, 2000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("soft " + std::to_string(row.soft) + ", hard " + std::to_string(row.hard));
    if (row.hard > own.rlim_max && ::geteuid() != 0) {
      zel::testing::skipRow("hard " + std::to_string(row.hard), "this process's hard open-file limit is lower");
      continue;
    }
    const std::string said = InChild([&] {
      const struct rlimit limit {row.soft, row.hard};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return std::string("setrlimit: ") + std::strerror(errno);
      const zel::process::OpenFileLimit now = zel::process::raiseOpenFileLimit();
      struct rlimit after {};
      ::getrlimit(RLIMIT_NOFILE, &after);
      return std::to_string(now.soft) + "/" + std::to_string(now.hard) + " " + std::to_string(after.rlim_cur) + "/" +
             std::to_string(after.rlim_max) + " child " + SoftLimitOfAChild();
    });
    const std::string soft = std::to_string(row.raised), hard = std::to_string(row.hard);
    EXPECT_EQ(said, soft + "/" + hard + " " + soft + "/" + hard + " child " + soft);
  }
}

TEST(StartLimits, AStartTheLimitsLeaveShortGetsOneLineWithBothFigures) {
  // Open files: a hard limit of 16 leaves 16 after the raise.
  const std::string files = InChild([] {
    const struct rlimit limit {12, 16};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return std::string("setrlimit failed");
    return zel::process::startShortage("dravik", StartNeeds{{20, 2}, {}, {}, {}}) + "|" +
           zel::process::startShortage("dravik", StartNeeds{{16, 0}, {}, {}, {}});
  });
  const unsigned n = zel::process::processors();
  const std::string processors = std::to_string(n) + (n == 1 ? " processor" : " processors");
  EXPECT_EQ(files, "dravik: the open-file limit (ulimit -n) is 16 open files; dravik needs at least " +
                       std::to_string(20 + 2 * n) + " on " + processors + "|");

  // Address space: a limit above what the process holds now (so that it runs on), compared
  // with needs on either side of it; the need grows with the processors the process may use.
  std::ifstream status("/proc/self/status");
  std::uint64_t holdsKb = 0;
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmSize:", 0) == 0) holdsKb = std::stoull(line.substr(7));
  ASSERT_GT(holdsKb, 0u);
  const std::uint64_t limitKb = holdsKb + 256 * 1024;
  ASSERT_GE(n, 1u);
  const std::string space = InChild([&] {
    const struct rlimit limit {limitKb * 1024, limitKb * 1024};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) return std::string("setrlimit failed");
    return zel::process::startShortage("lumbra", StartNeeds{{}, {limitKb - 2 * n, 2}, {}, {}}) + "|" +
           zel::process::startShortage("lumbra", StartNeeds{{}, {limitKb - 2 * n + 1, 2}, {}, {}}) + "|" +
           zel::process::startShortage("lumbra", StartNeeds{{}, {limitKb - n, 2}, {}, {}});
  });
  const std::string limit = std::to_string(limitKb);
  EXPECT_EQ(space, "|lumbra: the address-space limit (ulimit -v) is " + limit + " KB; lumbra needs at least " +
                       std::to_string(limitKb + 1) + " KB on " + processors +
                       "|lumbra: the address-space limit (ulimit -v) is " + limit +
                       " KB; lumbra needs at least " + std::to_string(limitKb + n) + " KB on " + processors);
}

TEST(StartLimits, TheNeedOfThePlatformAStartUses) {
  const zel::process::OpenFilesNeed files{9, 0}, filesOnADisplay{14, 1};
  const zel::process::AddressSpaceNeed space{90 * 1024, 0}, spaceOnADisplay{104 * 1024, 2 * 1024};
  // Where the windows are seen the display's needs, where given; the others elsewhere.
  const StartNeeds both{files, space, filesOnADisplay, spaceOnADisplay}, oneForAll{files, space, {}, {}};
  EXPECT_EQ(both.openFilesFor(true).files(2), 16u);
  EXPECT_EQ(both.addressSpaceFor(true).kb(2), 108u * 1024);
  EXPECT_EQ(both.openFilesFor(false).files(2), 9u);
  EXPECT_EQ(both.addressSpaceFor(false).kb(2), 90u * 1024);
  EXPECT_EQ(oneForAll.openFilesFor(true).files(2), 9u);
  EXPECT_EQ(oneForAll.addressSpaceFor(true).kb(2), 90u * 1024);
}

TEST(StartLimits, WhatAWholeRunLetsThroughEndsItWithOneLineAndExitCode1) {
  struct Row {
    const char* what;
    const char* program;
    std::uint64_t limitKb;  // 0: none
    int (*run)(int, char**);
    std::string said;  // "<code>|<standard error>"; "@" stands for the limit
  } rows[] = {
      {"memory runs out", "/usr/bin/dravik", 0, [](int, char**) -> int { throw std::bad_alloc(); },
       "1|dravik: out of memory\n"},
      {"memory runs out under a limit", "dravik", HeldKb() + 64 * 1024, [](int, char**) -> int { throw std::bad_alloc(); },
       "1|dravik: out of memory; the address-space limit (ulimit -v) is @ KB\n"},
#if !ZEL_ADDRESS_SANITIZER  // (whose allocator ends the program where memory runs out)
      {"the address space is used up", "slidora", HeldKb() + 64 * 1024,
       [](int, char**) -> int {
         // Allocations until the limit refuses one.
         std::vector<std::unique_ptr<char[]>> held;
         for (;;) held.emplace_back(new char[1 << 20]);
       },
       "1|slidora: out of memory; the address-space limit (ulimit -v) is @ KB\n"},
#endif
      {"another error, its text on one line", "./trigwell", 0,
       [](int, char**) -> int { throw std::runtime_error("the settings store\ncannot be read"); },
       "1|trigwell: the settings store cannot be read\n"},
      {"a run that ends by itself", "lumbra", 0, [](int, char**) { return 3; }, "3|"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string said = row.said;
    if (const auto at = said.find('@'); at != std::string::npos) said.replace(at, 1, std::to_string(row.limitKb));
    EXPECT_EQ(WholeRunInChild(row.program, row.limitKb, row.run), said);
  }
}

TEST(StartLimits, ALoadThatFailedForWantOfAddressSpaceIsNamedAsSuchOnlyUnderALimit) {
  // The system loader's words, as it said them where the programs' libraries could not be mapped.
  const std::string unmapped = "libxcb-keysyms.so.1: failed to map segment from shared object";
  const std::string missing = "libnothing.so: cannot open shared object file: No such file or directory";
  const std::uint64_t limitKb = HeldKb() + 64 * 1024;
  const std::string notes = InChild([&] {
    std::string said;
    struct rlimit limit {};
    ::getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = limit.rlim_max;
    if (limit.rlim_max != RLIM_INFINITY || ::setrlimit(RLIMIT_AS, &limit) != 0) return std::string("no unlimited run");
    said += zel::process::addressSpaceNoteOnLoad(unmapped) + "|";
    limit.rlim_cur = limitKb * 1024;
    if (::setrlimit(RLIMIT_AS, &limit) != 0) return std::string("setrlimit failed");
    return said + zel::process::addressSpaceNoteOnLoad(unmapped) + "|" + zel::process::addressSpaceNoteOnLoad(missing);
  });
  EXPECT_EQ(notes, "|the address-space limit (ulimit -v) is " + std::to_string(limitKb) + " KB, too little to load it|");
}

}  // namespace
