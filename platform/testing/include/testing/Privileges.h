#pragma once
// What a check may need that the test's own process lacks, made possible on the machine at
// hand instead of skipped: a second user (root acts as one), and a user namespace in which
// the test holds every capability over what it makes there (a tmpfs mount, a process
// namespace) without CAP_SYS_ADMIN on the machine.
#include "testing/Skip.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace zel::testing {

// The second user and group a test acts as: no account of the machine, so nothing of it
// grants access (chown a fixture to it to make it another user's).
inline constexpr uid_t kOtherUid = 4242;
inline constexpr gid_t kOtherGid = 4242;
// A second other user, 4245 with its own group 4245, that shares the group 4343 with the first
// (as the members of a group that shares a picture folder do).
inline constexpr uid_t kSecondUid = 4245;
inline constexpr gid_t kSecondGid = 4245;
inline constexpr gid_t kSharedGid = 4343;

// Who a check acts as: a user, its group and its other groups; with `accounts`, the two users
// and their groups also have accounts (names in the account database: the first user and the
// second belong to the shared group 4343) for what the check asks of it (getpwuid,
// getgrouplist), in a mount namespace of the child alone.
struct ActAs {
  uid_t uid = kOtherUid;
  gid_t gid = kOtherGid;
  std::vector<gid_t> groups = {};
  bool accounts = false;
};

namespace detail {

inline std::string readAllFrom(int fd) {
  std::string text;
  std::array<char, 4096> chunk{};
  for (;;) {
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n > 0) text.append(chunk.data(), static_cast<std::size_t>(n));
    else if (n < 0 && errno == EINTR) continue;
    else break;
  }
  return text;
}

inline void writeAllTo(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n > 0) done += static_cast<std::size_t>(n);
    else if (n < 0 && errno == EINTR) continue;
    else return;
  }
}

inline int exitCodeOf(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Writes TEXT into a /proc file of this process (a user namespace's maps); false on failure.
inline bool writeProcFile(const char* path, const char* text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t n = ::write(fd, text, std::strlen(text));
  ::close(fd);
  return n == static_cast<ssize_t>(std::strlen(text));
}

// The account database the machine has, with the test's users added: copies of /etc/passwd
// and /etc/group with the test's lines, made in a private folder under the build folder
// (ZEL_BUILD_DIR, else the working folder), bound over the two files in a private mount
// namespace of this (single-threaded) child and removed from the folder at once (the binds
// keep them). The machine's own files and other processes never see them.
inline std::string publishTestAccounts() {
  if (::unshare(CLONE_NEWNS) != 0) return std::string("a mount namespace: ") + std::strerror(errno);
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("a private mount namespace: ") + std::strerror(errno);
  const char* build = std::getenv("ZEL_BUILD_DIR");
  const std::string base = std::string(build && *build ? build : ".") + "/test-files";
  ::mkdir(base.c_str(), 0755);
  std::string place = base + "/accounts-XXXXXX";
  if (::mkdtemp(place.data()) == nullptr) return "a folder for the account files: " + std::string(std::strerror(errno));
  const auto bindOver = [&](const char* file, const std::string& added) -> std::string {
    std::string text;
    if (const int in = ::open(file, O_RDONLY | O_CLOEXEC); in >= 0) {
      text = readAllFrom(in);
      ::close(in);
    }
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += added;
    const std::string copy = place + (std::strcmp(file, "/etc/passwd") == 0 ? "/passwd" : "/group");
    const int out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) return "a copy of " + std::string(file) + ": " + std::strerror(errno);
    writeAllTo(out, text);
    ::fchmod(out, 0644);
    ::close(out);
    const bool bound = ::mount(copy.c_str(), file, nullptr, MS_BIND, nullptr) == 0;
    const int err = errno;
    ::unlink(copy.c_str());
    return bound ? std::string() : std::string("bind over ") + file + ": " + std::strerror(err);
  };
  const std::string first = std::to_string(kOtherUid), second = std::to_string(kSecondUid);
  std::string why = bindOver("/etc/passwd", "zel-other:x:" + first + ":" + std::to_string(kOtherGid) +
                                                "::/nonexistent:/usr/sbin/nologin\nzel-second:x:" + second + ":" +
                                                std::to_string(kSecondGid) + "::/nonexistent:/usr/sbin/nologin\n");
  if (why.empty())
    why = bindOver("/etc/group", "zel-other:x:" + std::to_string(kOtherGid) + ":\nzel-second:x:" +
                                     std::to_string(kSecondGid) + ":\nzel-shared:x:" + std::to_string(kSharedGid) +
                                     ":zel-other,zel-second\n");
  ::rmdir(place.c_str());
  return why;
}

}  // namespace detail

// What a check run as the second user gave.
struct OtherUserRun {
  bool ran = false;     // false: no second user here (`text` says why)
  std::string text;     // the check's failure ("" when it passed), or why it did not run
};

// Runs CHECK in a child process acting as WHO (setgroups, setresgid, setresuid): only root can
// become another user, so elsewhere it does not run. CHECK returns "" when it passed, else what
// failed (or, for a caller that reads it, what it found); gtest's assertions do not reach the
// parent from it. `text` is what CHECK returned.
inline OtherUserRun asUser(const ActAs& who, const std::function<std::string()>& check) {
  if (::geteuid() != 0) return {false, "only root can act as a second user"};
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {false, std::string("pipe: ") + std::strerror(errno)};
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return {false, std::string("fork: ") + std::strerror(errno)};
  }
  if (pid == 0) {
    ::close(fds[0]);
    if (who.accounts) {
      if (const std::string why = detail::publishTestAccounts(); !why.empty()) {
        detail::writeAllTo(fds[1], "the test's accounts cannot be made: " + why);
        ::_exit(2);
      }
    }
    if (::setgroups(who.groups.size(), who.groups.empty() ? nullptr : who.groups.data()) != 0 ||
        ::setresgid(who.gid, who.gid, who.gid) != 0 || ::setresuid(who.uid, who.uid, who.uid) != 0) {
      detail::writeAllTo(fds[1], "cannot become uid " + std::to_string(who.uid) + ": " + std::strerror(errno));
      ::_exit(2);
    }
    std::string failure;
    try {
      failure = check();
    } catch (const std::exception& e) {
      failure = std::string("exception: ") + e.what();
    }
    detail::writeAllTo(fds[1], failure);
    ::_exit(failure.empty() ? 0 : 1);
  }
  ::close(fds[1]);
  std::string text = detail::readAllFrom(fds[0]);
  ::close(fds[0]);
  const int code = detail::exitCodeOf(pid);
  if (code == 2) return {false, text};
  if (code != 0 && text.empty()) text = "the check as uid " + std::to_string(who.uid) + " ended with " + std::to_string(code);
  return {true, text};
}

// Runs CHECK as kOtherUid/kOtherGid with no supplementary groups (asUser).
inline OtherUserRun asOtherUser(const std::function<std::string()>& check) { return asUser(ActAs{}, check); }

// Runs CHECK as the second user, kSecondUid/kSecondGid, a member of kSharedGid (asUser).
inline OtherUserRun asSecondUser(const std::function<std::string()>& check, bool accounts = false) {
  return asUser(ActAs{kSecondUid, kSecondGid, {kSharedGid}, accounts}, check);
}

// True in the run of a test that rerunInUserNamespace made.
inline bool inUserNamespace() {
  const char* v = std::getenv("ZEL_TESTS_IN_USER_NAMESPACE");
  return v != nullptr && *v == '1';
}

// What the run of the current test in a user namespace gave.
struct NamespaceRun {
  bool ran = false;      // false: this machine gives no user namespace (`output` says why)
  bool passed = false;   // the test ran there and passed
  bool skipped = false;  // the test skipped its check there too
  std::string output;    // the run's standard output and error, or why it did not run
};

// Runs the current test again, as a child of this program in a user namespace and a mount
// namespace of its own. There the test's user is root, with every capability over what the
// namespace holds: it mounts a small filesystem, makes a process namespace, and so on, where
// the machine gives this process no such right (no CAP_SYS_ADMIN). inUserNamespace() is true
// in that run, which passes only when the test ran there and passed.
inline NamespaceRun rerunInUserNamespace() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (info == nullptr) return {false, false, false, "no test is running"};
  const std::string name = std::string(info->test_suite_name()) + "." + info->name();
  const std::string filter = "--gtest_filter=" + name;
  std::array<char, 4096> exe{};
  const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
  if (n <= 0) return {false, false, false, "this program's own path is unknown"};
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  const std::string uidMap = "0 " + std::to_string(uid) + " 1\n";
  const std::string gidMap = "0 " + std::to_string(gid) + " 1\n";
  int out[2], why[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return {false, false, false, std::string("pipe: ") + std::strerror(errno)};
  if (::pipe2(why, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return {false, false, false, std::string("pipe: ") + std::strerror(errno)};
  }
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    for (int fd : {out[0], out[1], why[0], why[1]}) ::close(fd);
    return {false, false, false, std::string("fork: ") + std::strerror(errno)};
  }
  if (pid == 0) {
    // The child has one thread, as unshare of a user namespace requires.
    ::close(out[0]);
    ::close(why[0]);
    const auto refuse = [&](const char* what) {
      const std::string text = std::string(what) + ": " + std::strerror(errno);
      detail::writeAllTo(why[1], text);
      ::_exit(125);
    };
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) refuse("unshare of a user and mount namespace");
    if (!detail::writeProcFile("/proc/self/setgroups", "deny")) refuse("/proc/self/setgroups");
    if (!detail::writeProcFile("/proc/self/uid_map", uidMap.c_str())) refuse("/proc/self/uid_map");
    if (!detail::writeProcFile("/proc/self/gid_map", gidMap.c_str())) refuse("/proc/self/gid_map");
    ::setenv("ZEL_TESTS_IN_USER_NAMESPACE", "1", 1);
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::execl(exe.data(), exe.data(), filter.c_str(), static_cast<char*>(nullptr));
    refuse("exec");
  }
  ::close(out[1]);
  ::close(why[1]);
  NamespaceRun run;
  run.output = detail::readAllFrom(out[0]);
  ::close(out[0]);
  const std::string refused = detail::readAllFrom(why[0]);
  ::close(why[0]);
  const int code = detail::exitCodeOf(pid);
  if (!refused.empty()) return {false, false, false, refused};
  run.ran = true;
  // Passed only when the test itself ran there: a filter that matched nothing also ends 0.
  run.passed = code == 0 && run.output.find("[       OK ] " + name) != std::string::npos;
  run.skipped = run.output.find("[  SKIPPED ] " + name) != std::string::npos;
  if (!run.passed && !run.skipped) run.output += "\n(the run in a user namespace ended with " + std::to_string(code) + ")";
  return run;
}

}  // namespace zel::testing

// Ends the current test with its run in a user namespace (rerunInUserNamespace), made because
// this process lacks what the check needs (WHY, a text): a failure with that run's output when
// it failed there; a skipped check (a failure under the strict switch) where the machine gives
// no user namespace either, or the check could not be made there.
//   if (::mount(...) != 0 && !zel::testing::inUserNamespace())
//     ZEL_CHECK_IN_USER_NAMESPACE("mount: " + std::string(std::strerror(errno)));
#define ZEL_CHECK_IN_USER_NAMESPACE(why)                                                             \
  for (const ::zel::testing::NamespaceRun zelRun = ::zel::testing::rerunInUserNamespace();;) {      \
    if (!zelRun.ran) ZEL_SKIP_CHECK() << (why) << "; no user namespace here either: " << zelRun.output; \
    if (zelRun.skipped) ZEL_SKIP_CHECK() << (why) << "; skipped in a user namespace too:\n" << zelRun.output; \
    if (!zelRun.passed) ADD_FAILURE() << "the check in a user namespace failed:\n" << zelRun.output; \
    return;                                                                                          \
  }
