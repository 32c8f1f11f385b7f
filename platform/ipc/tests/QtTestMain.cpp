// GoogleTest main with a Qt application object, for tests that need the event loop.
//
// Tests of named events, named mutexes and the command slot share the user's session bus
// and runtime folder with every other test that runs at the same time. So the program first
// starts itself again inside a world of its own: a private runtime folder (removed at the
// end) and a private session bus (dbus-run-session). Helper processes it starts inherit both.
#include "testing/ProgramTemp.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

int runInOwnSession(int argc, char** argv) {
  const std::string folder = zel::testing::newTempFolder("zel-test-runtime-", 48);
  if (folder.empty()) return -1;
  ::setenv("ZEL_TEST_OWN_SESSION", "1", 1);
  ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> args{const_cast<char*>("dbus-run-session"), const_cast<char*>("--")};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  if (pid > 0) ::waitpid(pid, &status, 0);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  if (pid < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("ZEL_TEST_OWN_SESSION")) {
    int rc = runInOwnSession(argc, argv);
    if (rc >= 0) return rc;
  }
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
