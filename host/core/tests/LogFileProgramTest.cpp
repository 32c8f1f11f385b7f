// The host program framewick as a user starts it (offscreen, nobody answering, no script) on
// the simulated camera, with the configuration's log file naming what is no file: a named pipe
// with a reader and without one, a folder, a loop of links. Every run ends by itself with the
// exit code and output of a run with an ordinary log, writes nothing into what the log names
// and leaves it as it was: the host runs on without a log.
#include "SimulatedCameraProgramFixture.h"
#include "testing/ProgramTemp.h"
#include "testing/CtestEnvironment.h"

#include <gmock/gmock.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using ::testing::StartsWith;

namespace fs = std::filesystem;

namespace {

struct ProgramRun {
  bool ended = false;  // by itself, within the limit
  int exitCode = -1;
  std::string out, err;
};

class LogFileProgramTest : public SimulatedCameraProgramTest {
 protected:
  void SetUp() override {
    SimulatedCameraProgramTest::SetUp();
    startCamera(2);
  }

  // framewick /D with nobody answering; waits for its end on the process itself, with a limit
  // far above any start on a loaded machine.
  ProgramRun downloadAll(const std::string& logPath) {
    configure("Default", {{"LogFilePath", logPath}});
    const std::string program = zel::testing::buildDir() + "/bin/framewick";
    const std::string out = (dir_ / "stdout.txt").string(), err = (dir_ / "stderr.txt").string();
    const std::string tmp = zel::testing::programTempFolder(dir_.string());
    const pid_t pid = ::fork();
    if (pid == 0) {
      for (const char* gone : {"ZEL_FORMS_SCRIPT", "ZEL_FORMS_TRANSCRIPT", "ZEL_FORMS_TESTS_ANSWER", "DISPLAY",
                               "WAYLAND_DISPLAY"})
        ::unsetenv(gone);
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      ::setenv("TMPDIR", tmp.c_str(), 1);
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      ::dup2(o, 1);
      ::dup2(e, 2);
      ::execl(program.c_str(), program.c_str(), "/D", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ProgramRun run;
    const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    EXPECT_GE(process, 0);
    pollfd ended{process, POLLIN, 0};
    int n;
    while ((n = ::poll(&ended, 1, 180000)) < 0 && errno == EINTR) {
    }
    run.ended = n == 1;
    if (!run.ended) ::kill(pid, SIGKILL);
    ::close(process);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.exitCode = run.ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = read(out);
    run.err = read(err);
    return run;
  }
};

TEST_F(LogFileProgramTest, ALogPathThatIsNoFileLeavesTheRunAsItIsWithoutALog) {
  // A run with an ordinary log file, for what such a run does and prints: nobody answers the
  // folder choice, so it is cancelled, said on standard error, and the run ends with 1.
  const std::string log = (dir_ / "errors.log").string();
  const ProgramRun plain = downloadAll(log);
  ASSERT_TRUE(plain.ended);
  EXPECT_EQ(plain.exitCode, 1);
  EXPECT_EQ(plain.err, "framewick: Select Folder: Select target directory: (cancelled)\n");
  EXPECT_EQ(plain.out, "");
  EXPECT_THAT(read(log), StartsWith("\"")) << "the log got its header line";

  const std::string pipe = (dir_ / "pipe.log").string(), folder = (dir_ / "folder.log").string(),
                    loop = (dir_ / "loop.log").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  fs::create_directory(folder);
  fs::create_symlink("loop-back.log", loop);
  fs::create_symlink("loop.log", dir_ / "loop-back.log");

  struct Case {
    const char* name;
    std::string path;
    bool reader;
  };
  for (const Case& c : {Case{"pipe-with-reader", pipe, true}, Case{"pipe-without-reader", pipe, false},
                        Case{"folder", folder, false}, Case{"loop", loop, false}}) {
    SCOPED_TRACE(c.name);
    const int reader = c.reader ? ::open(c.path.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    if (c.reader) {
      ASSERT_GE(reader, 0);
    }
    const ProgramRun run = downloadAll(c.path);
    ASSERT_TRUE(run.ended) << "the start waited for ever on the log";
    EXPECT_EQ(run.exitCode, plain.exitCode);
    EXPECT_EQ(run.err, plain.err);
    EXPECT_EQ(run.out, plain.out);
    if (reader >= 0) {
      char buf[64];
      EXPECT_EQ(::read(reader, buf, sizeof buf), 0) << "nothing was written into the pipe";
      ::close(reader);
    }
  }
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_empty(folder));
  EXPECT_TRUE(fs::is_symlink(loop));
  EXPECT_EQ(fs::read_symlink(loop), "loop-back.log");
}

}  // namespace
