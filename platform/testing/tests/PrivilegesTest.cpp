// Making a check possible instead of skipping it: a second user root acts as, a run of the test
// in a user namespace of its own; and the time a thread slept, whatever the load.
#include "testing/BlockedTime.h"
#include "testing/Privileges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <grp.h>
#include <pwd.h>
#include <vector>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

fs::path privateFolder() {
  std::string path = (fs::temp_directory_path() / "zel-privileges-XXXXXX").string();
  return ::mkdtemp(path.data()) ? fs::path(path) : fs::path();
}

double cpuSeconds(clockid_t clock) {
  timespec t{};
  ::clock_gettime(clock, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The state letter of process PID (R running, S sleeping, ...), or 0 where it cannot be read.
char processState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t end = stat.rfind(')');
  return end != std::string::npos && end + 2 < stat.size() ? stat[end + 2] : 0;
}

// Runs on this thread's processor time until SECONDS of it have gone by.
void spin(double seconds) {
  const double start = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  volatile unsigned long sink = 0;
  while (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start < seconds) sink = sink + 1;
}

}  // namespace

// As root the check runs as uid and gid 4242 with no other group, and cannot do what that
// user may not (write into root's private folder); its failure text comes back. As another
// user there is no second user to act as.
TEST(OtherUser, RootRunsTheCheckAsASecondUserAndHearsWhatFailed) {
  if (::geteuid() != 0) {
    const zel::testing::OtherUserRun run = zel::testing::asOtherUser([] { return std::string(); });
    EXPECT_FALSE(run.ran);
    EXPECT_EQ(run.text, "only root can act as a second user");
    return;
  }
  const fs::path folder = privateFolder();
  ASSERT_FALSE(folder.empty());
  ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
  const zel::testing::OtherUserRun passed = zel::testing::asOtherUser([&folder]() -> std::string {
    if (::getuid() != zel::testing::kOtherUid || ::geteuid() != zel::testing::kOtherUid) return "not uid 4242";
    if (::getgid() != zel::testing::kOtherGid || ::getegid() != zel::testing::kOtherGid) return "not gid 4242";
    if (::getgroups(0, nullptr) != 0) return "still in other groups";
    if (::access(folder.c_str(), W_OK | X_OK) == 0) return "may write into root's private folder";
    return "";
  });
  EXPECT_TRUE(passed.ran) << passed.text;
  EXPECT_EQ(passed.text, "");
  const zel::testing::OtherUserRun failed = zel::testing::asOtherUser([] { return std::string("what failed"); });
  EXPECT_TRUE(failed.ran);
  EXPECT_EQ(failed.text, "what failed");
  fs::remove_all(folder);
}

// The second user acts as 4245:4245 in the shared group 4343; with the accounts published the
// account database of the child knows both users and that both are in 4343, and the machine's
// own database (this process's) does not change.
TEST(OtherUser, TheSecondUserSharesAGroupWithTheFirstAndTheirAccountsStayInTheChild) {
  if (::geteuid() != 0) ZEL_SKIP_CHECK() << "only root can act as a second user";
  const auto groupsOf = [](const char* name, gid_t primary) {
    std::vector<gid_t> groups(64);
    int count = static_cast<int>(groups.size());
    if (::getgrouplist(name, primary, groups.data(), &count) < 0) return std::vector<gid_t>{};
    groups.resize(static_cast<std::size_t>(count));
    return groups;
  };
  const zel::testing::OtherUserRun run = zel::testing::asSecondUser(
      [&]() -> std::string {
        if (::geteuid() != zel::testing::kSecondUid || ::getegid() != zel::testing::kSecondGid) return "not 4245:4245";
        gid_t groups[4];
        if (::getgroups(4, groups) != 1 || groups[0] != zel::testing::kSharedGid) return "not in group 4343 alone";
        const passwd* first = ::getpwuid(zel::testing::kOtherUid);
        if (first == nullptr) return "no account for 4242";
        const std::vector<gid_t> its = groupsOf(first->pw_name, first->pw_gid);
        if (std::find(its.begin(), its.end(), zel::testing::kSharedGid) == its.end()) return "4242 is not in 4343";
        const passwd* second = ::getpwuid(zel::testing::kSecondUid);
        if (second == nullptr || second->pw_gid != zel::testing::kSecondGid) return "no account for 4245";
        if (::getpwuid(0) == nullptr) return "the machine's own accounts are gone";
        return "";
      },
      true);
  if (!run.ran) ZEL_SKIP_CHECK() << run.text;
  EXPECT_EQ(run.text, "");
  EXPECT_EQ(::getpwuid(zel::testing::kOtherUid), nullptr) << "the accounts stayed in the child";
}

// The test runs again in a user namespace where its user is root and mounts a tmpfs, which
// stays inside that run; a failure there is this test's failure, with that run's output.
TEST(UserNamespace, TheRerunMountsInItsOwnNamespaceAndReportsItsFailures) {
  if (zel::testing::inUserNamespace()) {
    EXPECT_EQ(::getuid(), 0u);
    const char* folder = std::getenv("ZEL_PRIVILEGES_FOLDER");
    ASSERT_NE(folder, nullptr);
    ASSERT_EQ(::mount("zel-privileges", folder, "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700"), 0)
        << std::strerror(errno);
    std::ofstream(std::string(folder) + "/inside") << "x";
    EXPECT_TRUE(fs::exists(std::string(folder) + "/inside"));
    if (std::getenv("ZEL_PRIVILEGES_FAIL")) ADD_FAILURE() << "the failure made inside";
    return;
  }
  const fs::path folder = privateFolder();
  ASSERT_FALSE(folder.empty());
  ::setenv("ZEL_PRIVILEGES_FOLDER", folder.c_str(), 1);
  const zel::testing::NamespaceRun passed = zel::testing::rerunInUserNamespace();
  if (!passed.ran) {
    ::unsetenv("ZEL_PRIVILEGES_FOLDER");
    ZEL_SKIP_CHECK() << "no user namespace here: " << passed.output;
  }
  EXPECT_TRUE(passed.passed) << passed.output;
  EXPECT_FALSE(passed.skipped);
  EXPECT_TRUE(fs::is_empty(folder)) << "the mount left its namespace";

  ::setenv("ZEL_PRIVILEGES_FAIL", "1", 1);
  const zel::testing::NamespaceRun failed = zel::testing::rerunInUserNamespace();
  ::unsetenv("ZEL_PRIVILEGES_FAIL");
  ::unsetenv("ZEL_PRIVILEGES_FOLDER");
  EXPECT_TRUE(failed.ran);
  EXPECT_FALSE(failed.passed);
  EXPECT_NE(failed.output.find("the failure made inside"), std::string::npos) << failed.output;
  fs::remove_all(folder);
}

// Waiting for a child that runs for a while counts as sleep, at least as long as the child
// ran; running on a processor (however long a busy machine makes it on the clock) does not.
TEST(BlockedTime, CountsTheWaitAndNotTheRunOrTheQueue) {
  {
    const zel::testing::BlockedTime waited;
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Spins only once the parent sleeps in wait4: on a busy machine the parent may still
      // wait for a processor after the fork while the child runs already, time in which the
      // parent neither ran nor slept.
      for (char state = processState(parent); state != 'S' && state != 0; state = processState(parent)) {
      }
      spin(0.3);
      ::_exit(0);
    }
    int status = 0;
    rusage usage{};
    ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
    // Summed in the account's own unit: truncating each part to whole milliseconds first
    // takes up to 2 ms off a child that ran its full 0.3 s. The kernel splits the child's
    // exact run time into the two parts and truncates each to whole microseconds, so their
    // sum falls short of it by less than 2 microseconds; the child also ran to its exit after
    // the spin, which makes up for that many times over.
    const long long childUs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL +
                              usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
    EXPECT_GE(childUs, 300000) << "microseconds the child ran";
    // Asleep through the whole spin, 0.3 s of the child's processor time at least (longer on
    // the clock where the child waited for a processor).
    EXPECT_GE(waited.elapsed().count(), 300) << "ms the parent slept";
  }
  {
    const zel::testing::BlockedTime ran;
    spin(0.3);
    EXPECT_LT(ran.elapsed().count(), 100);
  }
}
