// framewick /D as a user starts it, on a simulated camera that another program holds or whose
// claim file is not a file: the run never goes on without seeing the other program, and never
// waits longer than the protocol's time-out for it.
//
// Two cases must wait out the real 45-second time-out, as the programs run for real: each has
// a ctest entry of its own (label "long") so that they run beside the other tests.
#include "SimulatedCameraProgramFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QJsonArray>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <poll.h>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "YarvClaimWatch.h"
#include "registry/RegKey.h"
#include "testing/Privileges.h"
#include "testing/CtestEnvironment.h"

using ::testing::HasSubstr;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

int ExitCodeOf(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A program ended by a signal reads as the shell shows it (128 + the signal).
  return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// Where a started program's output goes: files of the test's (OUTPUT and OUTPUT.err), or
// standard output to a pipe the test reads, or both standard output and error to that pipe.
enum class Output { Files, OutPiped, BothPiped };

// A program of the build started with its arguments; `inChild` runs in the new process just
// before the program starts (a limit set there is the program's).
class Process {
 public:
  Process(const std::string& program, const std::vector<std::string>& arguments, const fs::path& output,
          const std::vector<std::pair<std::string, std::string>>& env = {}, Output to = Output::Files,
          const std::function<void()>& inChild = {}) {
    const std::string path = zel::testing::buildDir() + "/bin/" + program;
    int out[2] = {-1, -1};
    const bool pipeOut = to != Output::Files;
    if (pipeOut) {
      EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      // A group of its own, kept joined to its session by this test, its parent: a program the
      // test stops is never hung up by the kernel because the group the test started in lost
      // its last link to the session (the shell job that ran the tests ended while they go on).
      ::setpgid(0, 0);
      for (auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
      const int file = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      ::dup2(pipeOut ? out[1] : file, 1);
      const int err = ::open((output.string() + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      ::dup2(to == Output::BothPiped ? out[1] : err, 2);
      if (inChild) inChild();
      std::vector<std::string> all{path};
      all.insert(all.end(), arguments.begin(), arguments.end());
      std::vector<char*> argv;
      for (auto& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    if (pipeOut) {
      ::close(out[1]);
      out_ = out[0];
    }
  }
  ~Process() {
    Kill();
    if (out_ >= 0) ::close(out_);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t Pid() const { return pid_; }
  // Ends it (also when it is stopped) and waits for it.
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    Wait();
  }
  int Wait() {
    const int code = ExitCodeOf(pid_);
    pid_ = -1;
    return code;
  }
  // The first line of the piped output, waited for up to `seconds`; empty when it ends
  // without one.
  std::string FirstLine(int seconds) {
    std::string line;
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (line.empty() || line.back() != '\n') {
      pollfd fd{out_, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0 || ::poll(&fd, 1, static_cast<int>(left)) <= 0) return {};
      char c;
      if (::read(out_, &c, 1) != 1) return {};
      line += c;
    }
    line.pop_back();
    return line;
  }
  // Everything left in the piped output, once the program has closed it.
  std::string Rest() {
    std::string text;
    char chunk[512];
    for (ssize_t n; (n = ::read(out_, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR);)
      if (n > 0) text.append(chunk, static_cast<std::size_t>(n));
    return text;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

class CameraClaimProgramTest : public SimulatedCameraProgramTest {
 protected:
  void SetUp() override {
    SimulatedCameraProgramTest::SetUp();
    zel::RegKey config;
    ASSERT_EQ(config.Create(zel::HKEY_LOCAL_MACHINE, std::string(kMain) + "\\Configs\\Default"), 0);
    ASSERT_EQ(config.SetDWord("DeleteAfterDownload", 1), 0);
  }

  // What the camera holds now, picture by picture.
  std::vector<std::string> OnCamera() { return Control().Pictures(); }
  camsimtest::CamSimControlClient Control() { return camsimtest::CamSimControlClient(devices_ + "/camsim.control"); }
  fs::path Socket() const { return fs::path(devices_) / "yarv0"; }

  // framewick /D downloading into a folder of its name, answering its folder choice so.
  std::unique_ptr<Process> StartFramewick(const std::string& name) {
    fs::create_directories(dir_ / name);
    const fs::path answers = dir_ / (name + ".answers");
    std::ofstream(answers) << "frmSelectDir set:txtDir=" << (dir_ / name).string() << " click:cmdAction(0)\n";
    return std::make_unique<Process>("framewick", std::vector<std::string>{"/D"}, dir_ / (name + ".out"),
                                     std::vector<std::pair<std::string, std::string>>{
                                         {"ZEL_FORMS_SCRIPT", answers.string()}, {"TMPDIR", dir_.string()}});
  }
  std::vector<std::string> Saved(const std::string& name) {
    std::vector<std::string> bytes;
    for (const std::string& file : filesIn(dir_ / name)) bytes.push_back(read(dir_ / name / file));
    return bytes;
  }
  // Every picture the camera held is saved once or still on the camera, and nothing else; the
  // camera saw no protocol violation but the ones named.
  void ExpectEveryPictureOnce(std::vector<std::string> before, const std::vector<std::string>& folders,
                              const std::vector<std::string>& violationsMet = {}) {
    std::vector<std::string> after = OnCamera();
    for (const std::string& folder : folders) {
      const std::vector<std::string> saved = Saved(folder);
      after.insert(after.end(), saved.begin(), saved.end());
    }
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after.size(), before.size());
    EXPECT_TRUE(after == before) << "a picture saved twice, lost or changed";
    std::vector<std::string> violations;
    for (const auto& v : Control().Ask({{"cmd", "violations"}}).value("violations").toArray())
      violations.push_back(v.toString().toStdString());
    EXPECT_EQ(violations, violationsMet);
  }
};

// A program stopped inside an operation: it holds the device's lock and its claim for good.
// The other framewick /D, already downloading, gives up after the one time-out with the busy
// error and its text, and does not wait again on its way out.
TEST_F(CameraClaimProgramTest, StoppedLockHolderEndsTheOtherRunWithTheBusyErrorAfterOneTimeOut) {
  const std::vector<std::string> pictures = startCamera(30);
  auto framewick = StartFramewick("a");
  Process holder("yarv_claim_holder", {"lock", Socket().string(), std::to_string(framewick->Pid())},
                 dir_ / "holder.out", {}, Output::OutPiped);
  ASSERT_EQ(holder.FirstLine(300), "holding") << read(dir_ / "holder.out.err") << read(dir_ / "a.out.err");
  const auto held = Clock::now();
  const int code = framewick->Wait();
  const double seconds = SecondsSince(held);
  const std::string errors = read(dir_ / "a.out.err");
  EXPECT_EQ(code, 1) << errors;
  EXPECT_GE(seconds, 44.0);
  EXPECT_LE(seconds, 60.0);
  EXPECT_THAT(errors, HasSubstr("framewick: error 0x8004001E in CApplication.DownloadAllPics!"));
  // The holder takes the lock at the first of framewick's operations after its select that it
  // wins the lock against: one on the picture (the camera's busy error), or the look whether the
  // picture is still its own once its bytes were read (which names the picture taken over).
  EXPECT_THAT(errors, ::testing::AnyOf(HasSubstr("Error: another program is using the camera"),
                                       ::testing::ContainsRegex("Error: another program took over picture [0-9]+ "
                                                                "while this one saved it")));
  std::cout << "framewick /D ended " << seconds << " s after the holder took the device\n";
  holder.Kill();
  // Where the holder took the lock between a picture's save and its erase (delete after
  // download is on), the erase is refused as busy: that picture is saved and stays on the
  // camera, and the run's line names it. No other picture is both in the folder and on the
  // camera, and none is saved twice.
  const std::vector<std::string> saved = Saved("a");
  const std::set<std::string> savedOnce(saved.begin(), saved.end());
  EXPECT_EQ(savedOnce.size(), saved.size()) << "a picture saved twice";
  std::vector<std::string> kept;
  for (const std::string& bytes : OnCamera())
    if (savedOnce.count(bytes) != 0) kept.push_back(bytes);
  ASSERT_LE(kept.size(), 1u) << "pictures saved and still on the camera";
  const std::string named = ", which is saved in " + (dir_ / "a").string() + "/";
  const std::size_t at = errors.find(named);
  if (kept.empty()) {
    EXPECT_EQ(at, std::string::npos) << errors;
    ExpectEveryPictureOnce(pictures, {"a"});
  } else {
    ASSERT_NE(at, std::string::npos) << "a picture saved and kept on the camera is not named:\n" << errors;
    const std::size_t from = at + named.size(), to = errors.find(" and stays on the camera: ", from);
    ASSERT_NE(to, std::string::npos) << errors;
    EXPECT_THAT(errors.substr(0, at), ::testing::EndsWith("; the download stopped while erasing picture " +
                                                          std::to_string(pictures.size() - saved.size() + 1)))
        << errors;
    EXPECT_EQ(read(dir_ / "a" / errors.substr(from, to - from)), kept[0]) << errors;
    std::vector<std::string> counted = pictures;
    counted.push_back(kept[0]);  // once in the folder, once on the camera
    ExpectEveryPictureOnce(counted, {"a"});
  }
  std::cout << (kept.empty() ? "no picture was" : "one picture was") << " saved and kept on the camera\n";
}

// framewick /D stopped inside an operation (it holds the device's lock), so long that the
// other program waiting for the camera gives up with the busy error, then continued: the
// operation's answer came past its time-out, and the run ends with a line that names the step
// that failed, on which picture, why, and how many pictures are still on the camera. The camera
// delays the answer to one of the run's picture reads (longer than the time-out), so that the
// run is inside that operation when the test stops it: stopped either while it waits for the
// answer or just before it asks, it gets no answer within its time-out.
TEST_F(CameraClaimProgramTest, StoppedInsideAnOperationPastTheTimeOutTheRunNamesTheFailedStepAndThePicturesLeft) {
  const int count = 12;
  const std::vector<std::string> pictures = startCamera(count);
  auto framewick = StartFramewick("a");
  const int ended = static_cast<int>(::syscall(SYS_pidfd_open, framewick->Pid(), 0));
  ASSERT_GE(ended, 0) << std::strerror(errno);
  // Paces the looks at the camera below by the program: false once it has ended.
  const auto stillRunning = [&] {
    pollfd fd{ended, POLLIN, 0};
    return ::poll(&fd, 1, 5) == 0;
  };
  const auto savedPictures = [&] {
    std::size_t n = 0;
    for (const std::string& file : filesIn(dir_ / "a")) n += file[0] != '.';
    return n;
  };
  // Two pictures saved, then the next picture read is answered a minute late.
  while (savedPictures() < 2) ASSERT_TRUE(stillRunning()) << read(dir_ / "a.out.err");
  ASSERT_TRUE(Control()
                  .Ask({{"cmd", "fault"}, {"kind", "delay"}, {"op", "read"}, {"number", 14}, {"delayMs", 60000}})
                  .value("ok")
                  .toBool());
  const auto delayed = [&] {
    for (const auto& record : Control().Ask({{"cmd", "log"}}).value("log").toArray())
      for (const auto& fault : record.toObject().value("faults").toArray())
        if (fault.toString().startsWith("delay")) return true;
    return false;
  };
  while (!delayed()) ASSERT_TRUE(stillRunning()) << read(dir_ / "a.out.err");
  ASSERT_EQ(::kill(framewick->Pid(), SIGSTOP), 0);
  const auto stopped = Clock::now();

  // The other program waits for the camera for the one time-out and gives up, saving nothing.
  auto other = StartFramewick("b");
  EXPECT_EQ(other->Wait(), 1) << read(dir_ / "b.out.err");
  EXPECT_GE(SecondsSince(stopped), 44.0);
  EXPECT_TRUE(filesIn(dir_ / "b").empty());

  ASSERT_EQ(::kill(framewick->Pid(), SIGCONT), 0);
  const int code = framewick->Wait();
  ::close(ended);
  const std::string errors = read(dir_ / "a.out.err");
  EXPECT_EQ(code, 1) << errors;
  const std::size_t saved = savedPictures();
  const std::size_t left = OnCamera().size();
  EXPECT_EQ(saved + left, static_cast<std::size_t>(count));
  EXPECT_THAT(errors, HasSubstr("framewick: error 0x80040020 in CApplication.DownloadAllPics!"));
  EXPECT_THAT(errors, ::testing::ContainsRegex("Error: a request to the camera failed: .* failed: .*timed out"));
  EXPECT_THAT(errors, HasSubstr("; the download stopped while reading picture " + std::to_string(count - saved) +
                                ": " + std::to_string(left) + " pictures are still on the camera"));
  EXPECT_THAT(errors, ::testing::Not(HasSubstr("YARV_ERROR")));
  EXPECT_THAT(read(dir_ / "a.out"), HasSubstr(std::to_string(saved) + " pictures saved in "));
  EXPECT_THAT(read(dir_ / "a.out"), ::testing::Not(HasSubstr("skipped")));
  std::cout << errors;
  // The read cut off by the time-out is never acknowledged: the camera notes it when the run's
  // next operation (its count) starts afresh.
  ExpectEveryPictureOnce(pictures, {"a", "b"}, {"the previous packet was not acknowledged"});
}

// A program stopped while it holds only the claim (between two operations of a picture's
// sequence): the other framewick /D waits for the claim to lapse, then downloads everything.
TEST_F(CameraClaimProgramTest, StoppedClaimHolderKeepsTheOtherRunOutUntilTheClaimLapses) {
  const std::vector<std::string> pictures = startCamera(5);
  Process holder("yarv_claim_holder", {"claim", Socket().string()}, dir_ / "holder.out", {}, Output::OutPiped);
  ASSERT_EQ(holder.FirstLine(300), "holding") << read(dir_ / "holder.out.err");
  const auto held = Clock::now();
  ASSERT_EQ(::kill(holder.Pid(), SIGSTOP), 0);
  auto framewick = StartFramewick("a");
  const int code = framewick->Wait();
  const double seconds = SecondsSince(held);
  EXPECT_EQ(code, 0) << read(dir_ / "a.out.err");
  EXPECT_THAT(read(dir_ / "a.out"), HasSubstr("5 pictures saved in " + (dir_ / "a").string() + "/\n"));
  EXPECT_GE(seconds, 44.5) << "the run went on before the claim lapsed";
  EXPECT_LE(seconds, 45.0 + 120.0);
  std::cout << "framewick /D ended " << seconds << " s after the holder took the claim\n";
  EXPECT_EQ(Saved("a").size(), 5u);
  ExpectEveryPictureOnce(pictures, {"a"});
}

// A program killed inside an exchange, after its send and before it read the status (set up
// through the camera's control, not by a timed kill): the next program's first operation
// starts afresh, and framewick /D downloads every picture; the strict camera sees no
// violation and its log says what was left.
TEST_F(CameraClaimProgramTest, AnExchangeAKilledProgramLeftIsStartedAfreshByTheNextOne) {
  const std::vector<std::string> pictures = startCamera(3);
  ASSERT_TRUE(Control().Ask({{"cmd", "scenario"}, {"strict", true}}).value("ok").toBool());
  ASSERT_TRUE(Control().Ask({{"cmd", "abandonExchange"}}).value("ok").toBool());
  auto framewick = StartFramewick("a");
  EXPECT_EQ(framewick->Wait(), 0) << read(dir_ / "a.out.err");
  EXPECT_THAT(read(dir_ / "a.out"), HasSubstr("3 pictures saved in "));
  EXPECT_EQ(Saved("a").size(), 3u);
  ExpectEveryPictureOnce(pictures, {"a"});
  bool noted = false;
  for (const auto& record : Control().Ask({{"cmd", "log"}}).value("log").toArray())
    for (const auto& fault : record.toObject().value("faults").toArray())
      noted = noted || fault.toString().contains("left after C1");
  EXPECT_TRUE(noted);
}

// A claim that cannot be written (a file-size limit of 0 in the program's process): framewick /D
// alone on the camera stops with a failed request's error (32) naming the claim file and the
// system's words, exits 1, saves nothing and erases nothing; no picture counts as taken
// by another program, as there is none. The limit is set once the program has made the claim
// file (between two of its operations: the test holds the device's lock meanwhile), so that its
// settings store, written at its start, is not what fails.
TEST_F(CameraClaimProgramTest, AClaimThatCannotBeWrittenStopsTheRunWithItsReason) {
  const std::string claim = (fs::path(devices_) / "yarv0.claim").string();
  const fs::path answers = dir_ / "a.answers";
  std::ofstream(answers) << "frmSelectDir set:txtDir=" << (dir_ / "a").string() << " click:cmdAction(0)\n";
  std::vector<std::string> pictures;
  std::unique_ptr<Process> run;
  // The test sees the claim file only after the run made it; on a busy machine the run may
  // select its first picture before the test holds the lock. Such a start proves nothing (the
  // claim was already written): it is ended and the case starts again on a fresh camera.
  for (int attempt = 1;; ++attempt) {
    run.reset();
    daemon_.reset();  // its sockets go before the next camera makes them
    pictures = startCamera(3);
    fs::remove(claim);
    fs::remove_all(dir_ / "a");
    fs::create_directories(dir_ / "a");
    run = std::make_unique<Process>("framewick", std::vector<std::string>{"/D"}, dir_ / "a.out",
                                    std::vector<std::pair<std::string, std::string>>{
                                        {"ZEL_FORMS_SCRIPT", answers.string()}, {"TMPDIR", dir_.string()}},
                                    Output::BothPiped);
    const int ended = static_cast<int>(::syscall(SYS_pidfd_open, run->Pid(), 0));
    ASSERT_GE(ended, 0) << std::strerror(errno);
    const bool made = yarvtest::WaitForClaim(
        claim, [&](const std::optional<YarvClaimRecord>&) { return fs::exists(claim); }, 300000, ended);
    ::close(ended);
    ASSERT_TRUE(made) << "the run ended (or never made its claim file): " << run->Rest();
    const int lock = ::open((Socket().string() + ".lock").c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    if (yarvtest::ReadClaimRecord(claim).value_or(YarvClaimRecord{}).pid == 0) {
      const rlimit none{0, 0};
      ASSERT_EQ(::prlimit(run->Pid(), RLIMIT_FSIZE, &none, nullptr), 0) << std::strerror(errno);
      ::close(lock);
      break;
    }
    ::close(lock);
    ASSERT_LT(attempt, 20) << "the run selected a picture before the test could hold the lock, 20 times";
  }
  Process& framewick = *run;
  const std::string said = framewick.Rest();
  EXPECT_EQ(framewick.Wait(), 1) << said;
  EXPECT_THAT(said, HasSubstr("framewick: error 0x80040020"));
  EXPECT_THAT(said, HasSubstr("the camera is not used: its claim file " + claim + " cannot be written (" +
                              std::strerror(EFBIG) + ")"));
  EXPECT_THAT(said, ::testing::Not(HasSubstr("another program was using")));
  EXPECT_TRUE(Saved("a").empty());
  EXPECT_EQ(OnCamera(), pictures) << "nothing erased";
}

// Dravik (Download All Pictures, delete on) and framewick /D on one camera, as a user who
// suspends one program while the other runs: Dravik is stopped while it holds the claim (outside
// an operation: the test holds the device's lock while it looks at the claim file and stops it),
// framewick /D takes over once the claim has lapsed and is then killed, or stopped past the lapse
// in its turn, while it holds its own selection (again at a point read from the claim file: its
// pid, a generation after Dravik's). Then the stopped programs go on. Whatever each had
// selected, no picture is lost: each is saved or still on the camera, every saved file is one
// of the card's pictures byte for byte, and a picture is saved twice only where it was the one a
// stopped or killed program held (it may have placed its file before it stopped).
class TakeOverTest : public CameraClaimProgramTest {
 protected:
  // What the camera's current picture holds now (the holder's selection while it holds).
  std::string CurrentPicture() {
    camsimtest::CamSimControlClient control = Control();
    const int current = control.Ask({{"cmd", "register"}, {"reg", 4}}).value("value").toInt();
    return QByteArray::fromBase64(
               control.Ask({{"cmd", "picture"}, {"number", current}}).value("bytes").toString().toLatin1())
        .toStdString();
  }
  // Waits until the claim file names program `pid` as holder with a generation above `after`,
  // then stops it with `signal` between two of its operations; the generation it held.
  long long StopWhileHolding(pid_t pid, long long after, int signal) {
    const std::string claim = Socket().string() + ".claim";
    const int lock = ::open((Socket().string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    EXPECT_GE(lock, 0);
    for (;;) {
      const auto holding = [&](const std::optional<YarvClaimRecord>& r) {
        return r && r->pid == pid && r->generation > after;
      };
      if (!yarvtest::WaitForClaim(claim, holding, 600000)) {
        ADD_FAILURE() << "program " << pid << " never held the claim";
        ::close(lock);
        return 0;
      }
      EXPECT_EQ(::flock(lock, LOCK_EX), 0);
      const std::optional<YarvClaimRecord> record = yarvtest::ReadClaimRecord(claim);
      if (holding(record)) {
        EXPECT_EQ(::kill(pid, signal), 0);
        held_.push_back(CurrentPicture());
        ::close(lock);
        return record->generation;
      }
      ::flock(lock, LOCK_UN);
    }
  }
  std::unique_ptr<Process> StartDravik(const std::string& name) {
    fs::create_directories(dir_ / name);
    const fs::path answers = dir_ / (name + ".answers");
    std::ofstream(answers) << "CSelectCameraTypeDlg select:1098=\"Gorwin Ultra Zoom\" click:1\n"
                           << "CMainFrame trigger:32816 close\n"
                           << "CDownloadAllDlg set:1073=" << (dir_ / name).string() << " set:1085=1 click:1 close\n";
    return std::make_unique<Process>("dravik", std::vector<std::string>{}, dir_ / (name + ".out"),
                                     std::vector<std::pair<std::string, std::string>>{
                                         {"ZEL_FORMS_SCRIPT", answers.string()}, {"TMPDIR", dir_.string()}});
  }
  // Each of the card's pictures saved or still on the camera, with its own bytes; twice only
  // when a stopped or killed program held it. A killed program may leave its writer's temporary
  // behind (never under a picture's name).
  void ExpectNothingLost(const std::vector<std::string>& card, bool killed) {
    std::cout << "dravik saved " << filesIn(dir_ / "b").size() << ", framewick saved " << filesIn(dir_ / "a").size()
              << ", on the camera " << OnCamera().size() << " of " << card.size() << "\n";
    std::map<std::string, int> copies;
    for (const std::string& picture : OnCamera()) ++copies[picture];
    for (const char* folder : {"a", "b"})
      for (const std::string& file : filesIn(dir_ / folder)) {
        if (killed && std::string(folder) == "a" && file[0] == '.') continue;
        const std::string bytes = read(dir_ / folder / file);
        EXPECT_TRUE(std::find(card.begin(), card.end(), bytes) != card.end())
            << folder << "/" << file << " is none of the card's pictures";
        ++copies[bytes];
      }
    for (std::size_t n = 0; n < card.size(); ++n) {
      EXPECT_GE(copies[card[n]], 1) << "picture " << n + 1 << " is lost";
      if (copies[card[n]] > 1) {
        EXPECT_TRUE(std::find(held_.begin(), held_.end(), card[n]) != held_.end())
            << "picture " << n + 1 << " saved twice, though no stopped or killed program held it";
      }
    }
    EXPECT_TRUE(Control().Ask({{"cmd", "violations"}}).value("violations").toArray().isEmpty());
  }
  void SetUp() override {
    CameraClaimProgramTest::SetUp();
    supportedCameras("YARV DSC,GorwinUZ");
  }

  // One round: Dravik is stopped holding the claim a few pictures in; framewick /D takes over
  // after the lapse and gets `signal` (SIGKILL, SIGSTOP) while it holds its own selection; Dravik
  // goes on to its end, then a stopped framewick /D to its own.
  void Round(int signal) {
    const std::vector<std::string> card = startCamera(10, "gorwin");
    auto dravik = StartDravik("b");
    const long long first = StopWhileHolding(dravik->Pid(), 4, SIGSTOP);
    auto framewick = StartFramewick("a");
    StopWhileHolding(framewick->Pid(), first, signal);
    if (signal == SIGKILL) framewick->Kill();
    ::kill(dravik->Pid(), SIGCONT);
    EXPECT_EQ(dravik->Wait(), 0) << read(dir_ / "b.out.err");
    if (signal == SIGSTOP) {
      ::kill(framewick->Pid(), SIGCONT);
      EXPECT_EQ(framewick->Wait(), 0) << read(dir_ / "a.out.err");
    }
    ExpectNothingLost(card, signal == SIGKILL);
  }

  std::vector<std::string> held_;  // the pictures stopped or killed programs held
};

TEST_F(TakeOverTest, TakeOverRoundWithAKill) { Round(SIGKILL); }

TEST_F(TakeOverTest, TakeOverRoundWithTwoStops) { Round(SIGSTOP); }

// Something else than a file at the claim's path: both programs started at once end with the
// busy error naming the path and what is there; nothing is downloaded, let alone twice, and
// what the link points at is left as it was.
TEST_F(CameraClaimProgramTest, ALinkFolderOrPipeAtTheClaimPathKeepsEveryProgramOffTheCamera) {
  struct Case {
    const char* name;
    const char* reason;
    std::function<void(const fs::path&)> make;
  };
  const fs::path target = dir_ / "precious.txt";
  const Case cases[] = {
      {"a folder", "is a folder", [](const fs::path& p) { fs::create_directory(p); }},
      {"a link", "is a link",
       [&](const fs::path& p) {
         std::ofstream(target) << "precious\n";
         fs::create_symlink(target, p);
       }},
      {"a named pipe", "is a named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> pictures = startCamera(4);
    const fs::path claim = fs::path(devices_) / "yarv0.claim";
    c.make(claim);
    fs::remove_all(dir_ / "a");
    fs::remove_all(dir_ / "b");
    auto first = StartFramewick("a");
    auto second = StartFramewick("b");
    EXPECT_EQ(first->Wait(), 1) << c.name;
    EXPECT_EQ(second->Wait(), 1) << c.name;
    for (const char* run : {"a", "b"}) {
      const std::string errors = read(dir_ / (std::string(run) + ".out.err"));
      EXPECT_THAT(errors, HasSubstr("framewick: error ")) << c.name;
      EXPECT_THAT(errors, HasSubstr("another program may be using the camera: its claim file " + claim.string() +
                                    " " + c.reason))
          << c.name;
      EXPECT_TRUE(Saved(run).empty()) << c.name;
    }
    ExpectEveryPictureOnce(pictures, {"a", "b"});
    EXPECT_EQ(OnCamera().size(), 4u) << c.name;
    if (fs::exists(target)) {
      EXPECT_EQ(read(target), "precious\n");
    }
    fs::remove(claim);
    daemon_.reset();
  }
}

// A device folder the programs may not write, or a lock or claim file the system refuses for a
// reason of its own. The lock file cannot be made: a sandbox or container that shows the runtime
// folder read-only (a read-only bind mount in a mount namespace of this test), a full disk (a
// small tmpfs with no space and no inode left), no permission and a used-up quota (the lock
// file's refusal switch of the test build: root may write anywhere and the test machine's tmpfs
// has no quotas), a disk that fails (EIO, the switch); or it cannot be locked (a file system
// without locks, ENOLCK through the switch). The claim's record cannot be written: a full disk
// where the lock and claim files are already there (every block of a small tmpfs taken), a file
// system without locks and a disk that fails (the claim's switch). framewick /D and Dravik both
// end with the file's path and the system's own words under the status of the system's refusal
// (35; 32, a request that could not be carried out, for the other reasons), never as another
// program using the camera (30), as "Not enough disk space" (5), or without a description.
// Nothing reaches the camera but the select of a download's first picture; no picture is saved,
// erased or counted as skipped, and no lock file is made where it could not be.
class RefusedLockFileTest : public CameraClaimProgramTest {
 protected:
  void SetUp() override {
    CameraClaimProgramTest::SetUp();
    supportedCameras("YARV DSC,GorwinUZ");
  }
  // Runs one program of the build to its end with the windows answered by `answers`; its
  // standard error.
  std::string RunToEnd(const std::string& program, const std::vector<std::string>& arguments, const std::string& name,
                       const std::string& answers, const std::vector<std::pair<std::string, std::string>>& env,
                       int* code) {
    const fs::path script = dir_ / (name + ".answers");
    std::ofstream(script) << answers;
    std::vector<std::pair<std::string, std::string>> all{{"ZEL_FORMS_SCRIPT", script.string()}, {"TMPDIR", dir_.string()}};
    all.insert(all.end(), env.begin(), env.end());
    Process run(program, arguments, dir_ / (name + ".out"), all);
    *code = run.Wait();
    return read(dir_ / (name + ".out.err"));
  }
  // Takes every block of the tmpfs at the device folder: the next byte written to a file there
  // fails for lack of space; with `inodes`, every inode as well, so no file can be made there.
  void FillDisk(bool inodes) {
    {
      std::ofstream filler(fs::path(devices_) / "filler", std::ios::binary);
      const std::string block(4096, 'x');
      for (int i = 0; i < 64 && filler.write(block.data(), static_cast<std::streamsize>(block.size())); ++i) {
      }
    }
    ASSERT_EQ(std::ofstream(fs::path(devices_) / "filler", std::ios::app | std::ios::binary).write("x", 1).flush().good(),
              false)
        << "the disk is full";
    for (int i = 0; inodes && i < 32; ++i) {
      const int fd = ::open((fs::path(devices_) / ("filler-" + std::to_string(i))).c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd < 0) {
        ASSERT_EQ(errno, ENOSPC);
        break;
      }
      ::close(fd);
    }
  }
};

TEST_F(RefusedLockFileTest, BothProgramsNameTheLockOrClaimFileAndTheSystemsWords) {
  // The mounts are made in a mount namespace of this test process, which the simulator and the
  // programs it starts share; where this process may not make one, the test runs again in a user
  // namespace of its own.
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    const std::string why = std::string("a mount namespace: ") + std::strerror(errno);
    if (!zel::testing::inUserNamespace()) ZEL_CHECK_IN_USER_NAMESPACE(why);
    FAIL() << why;
  }
  enum class Make { ReadOnlyBind, FullTmpfs, LockSwitch, FullTmpfsClaim, ClaimSwitch };
  struct Row {
    const char* name;
    Make make;
    int error;
    std::uint32_t status;   // the control's number
    const char* dravikName;  // the first line of Dravik's box
  };
  const char* refused = "Error: The system refused a file the camera needs(0x23)";
  const char* failed = "Error: A request to the camera failed(0x20)";
  const Row rows[] = {
      {"a read-only folder", Make::ReadOnlyBind, EROFS, 0x80040023u, refused},
      {"a full disk, the lock file not yet made", Make::FullTmpfs, ENOSPC, 0x80040023u, refused},
      {"no permission", Make::LockSwitch, EACCES, 0x80040023u, refused},
      {"the quota used up", Make::LockSwitch, EDQUOT, 0x80040023u, refused},
      {"a disk that fails, the lock file", Make::LockSwitch, EIO, 0x80040020u, failed},
      {"a file system without locks, the lock file", Make::LockSwitch, ENOLCK, 0x80040020u, failed},
      {"a full disk, the lock and claim files there", Make::FullTmpfsClaim, ENOSPC, 0x80040023u, refused},
      {"a disk that fails, the claim file", Make::ClaimSwitch, EIO, 0x80040020u, failed},
      {"a file system without locks, the claim file", Make::ClaimSwitch, ENOLCK, 0x80040020u, failed},
  };
  for (const Row& row : rows) {
    // Whatever way the row ends, its mount goes.
    struct Unmount {
      std::string at;
      bool mounted = false;
      ~Unmount() {
        if (mounted) ::umount2(at.c_str(), MNT_DETACH);
      }
    } unmount{devices_};
    const bool tmpfs = row.make == Make::FullTmpfs || row.make == Make::FullTmpfsClaim;
    const bool claimRow = row.make == Make::FullTmpfsClaim || row.make == Make::ClaimSwitch;
    if (tmpfs) {
      ASSERT_EQ(::mount("tmpfs", devices_.c_str(), "tmpfs", 0, "size=64k,nr_inodes=16,mode=0700"), 0)
          << row.name << ": " << std::strerror(errno);
      unmount.mounted = true;
    }
    const std::vector<std::string> pictures = startCamera(2, "gorwin");
    const std::string lock = (fs::path(devices_) / "yarv0.lock").string();
    const std::string claim = (fs::path(devices_) / "yarv0.claim").string();
    ASSERT_FALSE(fs::exists(lock)) << row.name;
    if (row.make == Make::FullTmpfsClaim) {
      // Both files as an earlier run left them: the lock file, and an empty claim file.
      for (const std::string& file : {lock, claim}) {
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << file;
        ::close(fd);
      }
    }
    if (tmpfs) ASSERT_NO_FATAL_FAILURE(FillDisk(row.make == Make::FullTmpfs)) << row.name;
    if (row.make == Make::ReadOnlyBind) {
      ASSERT_EQ(::mount(devices_.c_str(), devices_.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
      unmount.mounted = true;
      ASSERT_EQ(::mount(nullptr, devices_.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0)
          << std::strerror(errno);
    }
    std::vector<std::pair<std::string, std::string>> env;
    if (row.make == Make::LockSwitch) env.emplace_back("ZEL_SCSI_LOCK_REFUSED", std::to_string(row.error));
    if (row.make == Make::ClaimSwitch) env.emplace_back("ZEL_YARV_CLAIM_REFUSED", std::to_string(row.error));
    const std::string how = claimRow ? "cannot be written" : row.error == ENOLCK ? "cannot be locked" : "cannot be opened";
    const std::string words = std::string(claimRow ? "its claim file " + claim : "its lock file " + lock) + " " + how +
                              " (" + std::strerror(row.error) + ")";

    fs::create_directories(dir_ / "a");
    int framewickCode = 0;
    const std::string framewick =
        RunToEnd("framewick", {"/D"}, "a",
                 "frmSelectDir set:txtDir=" + (dir_ / "a").string() + " click:cmdAction(0)\n", env, &framewickCode);
    EXPECT_EQ(framewickCode, 1) << row.name << ": " << framewick;
    EXPECT_THAT(framewick, HasSubstr("framewick: error ")) << row.name;
    EXPECT_THAT(framewick, HasSubstr(words)) << row.name;
    // The status of the system's refusal: found as the camera is enumerated (its number in the
    // enumeration's error), or met by the download (the line's own error number).
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", row.status);
    EXPECT_THAT(framewick, HasSubstr(claimRow ? "framewick: error " + std::string(hex) + " in CApplication.DownloadAllPics"
                                              : "Number:'" + std::to_string(static_cast<std::int32_t>(row.status)) + "'"))
        << row.name << ": the status of the system's refusal";
    EXPECT_THAT(framewick, ::testing::Not(HasSubstr("Description:''"))) << row.name;
    EXPECT_THAT(framewick, ::testing::Not(HasSubstr("another program"))) << row.name;

    // Dravik asks for the camera's type at its first start; its OK connects the camera. Where the
    // lock file is refused, the box that says why it cannot is answered by itself, then the
    // choice is cancelled and Dravik closed. Where only the claim's record is, Dravik starts and
    // downloads every picture (deleting them), and the box comes from the download.
    const std::string answers =
        claimRow ? "CSelectCameraTypeDlg select:1098=\"Gorwin Ultra Zoom\" click:1\nCMainFrame trigger:32816 close\n"
                   "CDownloadAllDlg set:1073=" + (dir_ / "b").string() + " set:1085=1 click:1 close\n"
                 : "CMainFrame wait:CSelectCameraTypeDlg close\n"
                   "CSelectCameraTypeDlg select:1098=\"Gorwin Ultra Zoom\" click:1 wait:MsgBox click:2\n";
    fs::create_directories(dir_ / "b");
    const fs::path transcript = dir_ / "b.transcript";
    env.emplace_back("ZEL_FORMS_TRANSCRIPT", transcript.string());
    int dravikCode = 0;
    const std::string dravik = RunToEnd("dravik", {}, "b", answers, env, &dravikCode);
    std::vector<std::string> boxes;
    {
      std::istringstream lines(read(transcript));
      for (std::string line; std::getline(lines, line);)
        if (line.rfind("MsgBox: ", 0) == 0) boxes.push_back(line.substr(8));
    }
    // One box, whose whole text is Dravik's line on standard error (the transcript keeps its first
    // line): no other box, so no "skipped" one either.
    const std::string box = std::string(row.dravikName) + " " +
                            (claimRow ? "the camera is not used: " + words +
                                            " The download stopped at picture 1 of 2: it and the pictures after it "
                                            "are still on the camera."
                                      : "Cannot connect to camera: " + words + ".");
    EXPECT_EQ(boxes, std::vector<std::string>{row.dravikName}) << row.name << ": " << dravik;
    EXPECT_THAT(dravik, HasSubstr(box)) << row.name;
    EXPECT_EQ(dravikCode, 0) << row.name << ": " << dravik;

    std::cout << row.name << ":\n  " << framewick << "  " << dravik;
    if (!claimRow && row.make != Make::LockSwitch) {
      EXPECT_FALSE(fs::exists(lock)) << row.name;
    }
    EXPECT_TRUE(Saved("a").empty()) << row.name;
    EXPECT_TRUE(Saved("b").empty()) << row.name;
    EXPECT_EQ(OnCamera(), pictures) << row.name << ": nothing erased";
    fs::remove_all(dir_ / "a");
    fs::remove_all(dir_ / "b");
    fs::remove(transcript);
    // The simulator removes its sockets before the mount goes.
    if (row.make == Make::ReadOnlyBind) {
      ::umount2(devices_.c_str(), MNT_DETACH);
      unmount.mounted = false;
    }
    daemon_.reset();
    if (!tmpfs) {
      fs::remove(lock);
      fs::remove(claim);
    }
  }
}

// Every lock of the process refused, as where the settings store lies on a file system without
// locks (the store's switch), with the device folder there as well (the lock file's switch) or
// not: Dravik says once that it goes on without its settings, and the box of the camera control
// it cannot make names why, the store that cannot be used with its reason, not a class that is
// not registered. Nothing is written to the store (its files stay byte for byte, mode and all),
// and nothing reaches the camera.
TEST_F(RefusedLockFileTest, WhereEveryLockFailsTheCameraControlsBoxNamesTheStoreNotRegistration) {
  struct Row {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
  };
  const Row rows[] = {
      {"the store's locks", {{"ZEL_REGISTRY_TESTS_NO_LOCKS", "all"}}},
      {"the store's and the device's locks",
       {{"ZEL_REGISTRY_TESTS_NO_LOCKS", "all"}, {"ZEL_SCSI_LOCK_REFUSED", std::to_string(ENOLCK)}}},
  };
  const std::vector<std::string> pictures = startCamera(2, "gorwin");
  const fs::path store = ::getenv("ZEL_REGISTRY");
  const std::string refusal = "The settings store " + store.string() +
                              " cannot be used (its file system keeps no locks: No locks available). Nothing in it "
                              "was changed.";
  for (const Row& row : rows) {
    // What the store's folder holds, file by file.
    const auto states = [&] {
      std::map<std::string, std::string> found;
      for (const auto& entry : fs::directory_iterator(store.parent_path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(store.filename().string(), 0) != 0) continue;
        struct stat info {};
        ::lstat(entry.path().c_str(), &info);
        found[name] = std::to_string(info.st_mode) + ":" + read(entry.path());
      }
      return found;
    };
    const auto before = states();
    const fs::path transcript = dir_ / "b.transcript";
    std::vector<std::pair<std::string, std::string>> env = row.env;
    env.emplace_back("ZEL_FORMS_TRANSCRIPT", transcript.string());
    int code = 0;
    const std::string dravik = RunToEnd("dravik", {}, "b",
                                        "CMainFrame wait:CSelectCameraTypeDlg close\n"
                                        "CSelectCameraTypeDlg select:1098=\"Gorwin Ultra Zoom\" click:1 wait:MsgBox "
                                        "click:2\n",
                                        env, &code);
    std::cout << row.name << ":\n" << dravik << read(transcript);
    EXPECT_EQ(code, 0) << row.name << ": " << dravik;
    std::vector<std::string> boxes;
    std::istringstream lines(read(transcript));
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("MsgBox: ", 0) == 0) boxes.push_back(line.substr(8));
    EXPECT_EQ(boxes, (std::vector<std::string>{refusal + " Dravik goes on without saving its settings.",
                                               "Error: Unknown error(0xff)"}))
        << row.name;
    EXPECT_THAT(dravik, HasSubstr("Error: Unknown error(0xff) Cannot create \"Yarv\" Camera Control. ActiveX "
                                  "component can't create object (" + refusal + ")"))
        << row.name;
    EXPECT_THAT(dravik, ::testing::Not(HasSubstr("not registered"))) << row.name;
    EXPECT_EQ(states(), before) << row.name << ": the store was written";
    EXPECT_EQ(OnCamera(), pictures) << row.name;
    fs::remove(transcript);
  }
}

}  // namespace
