// framewick /D and Dravik's Download All (delete on) downloading one simulated camera of 150
// pictures at the same time, as two users or scripts start them, both programs pinned to one
// processor so that their steps fall between each other's: ten rounds with framewick's delete
// off, ten with it on. After each round:
// - framewick ended 0 without error 1011 (no picture it saved itself was met again as a file
//   already there), Dravik ended 0 and its last box is its normal end (the skipped box, or
//   none; no error box, no question about a file already there);
// - with framewick's delete off, every picture is in Dravik's folder or still on the camera,
//   and framewick's files are whole pictures of the card; with it on, every picture is saved
//   once or still on the camera, twice only where both programs saved it;
// - the counts each prints add up: saved and skipped together are the pictures that left the
//   program's reach during its run (what it counted at its start).
// So that a program's count at its start is known, the second program starts the moment the
// first one has counted the pictures (its first claim on a picture): framewick first while its
// delete is off (Dravik then counts all pictures too, framewick erasing none), by turns while it
// is on. The count the second one read then lies between the card's and the card's less what
// the first saved.
#include "SimulatedCameraProgramFixture.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "YarvClaimWatch.h"
#include "registry/RegKey.h"
#include "testing/CtestEnvironment.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPictures = 150;
constexpr int kRounds = 10;

// A program of the build started with its arguments and environment additions, its standard
// output and error in files of the test's; pinned to `processor`. Killed and waited for when
// the test leaves it running (a failed check), and ended by the system when the test ends
// without that (killed at its time limit).
class Program {
 public:
  Program(const std::string& name, const std::vector<std::string>& arguments, const fs::path& output,
          const std::vector<std::pair<std::string, std::string>>& env, int processor) {
    const std::string path = zel::testing::buildDir() + "/bin/" + name;
    const pid_t test = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != test) ::_exit(127);
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(processor, &one);
      ::sched_setaffinity(0, sizeof one, &one);
      for (const auto& [key, value] : env) ::setenv(key.c_str(), value.c_str(), 1);
      const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      const int err = ::open((output.string() + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      ::dup2(out, 1);
      ::dup2(err, 2);
      std::vector<std::string> all{path};
      all.insert(all.end(), arguments.begin(), arguments.end());
      std::vector<char*> argv;
      for (std::string& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ended_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  }
  ~Program() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    if (ended_ >= 0) ::close(ended_);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t Pid() const { return pid_; }
  // Readable once the program has ended (a pidfd), for waits that must end with it.
  int EndedFd() const { return ended_; }
  // Its exit code (128 + the signal that ended it), or -1 when it has not ended within
  // `seconds` (it is killed then).
  int Wait(int seconds = -1) {
    if (seconds >= 0 && ended_ >= 0) {
      pollfd ended{ended_, POLLIN, 0};
      if (::poll(&ended, 1, seconds * 1000) == 0) {
        ::kill(pid_, SIGKILL);
        Wait();
        return -1;
      }
    }
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int ended_ = -1;
};

// A number the program said in a line matching `pattern` (its first group); 0 without one.
int Said(const std::string& text, const std::string& pattern) {
  std::smatch m;
  return std::regex_search(text, m, std::regex(pattern)) ? std::stoi(m[1].str()) : 0;
}

class FramewickAndDravik : public SimulatedCameraProgramTest {
 protected:
  void SetUp() override {
    SimulatedCameraProgramTest::SetUp();
    supportedCameras("YARV DSC,GorwinUZ");
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    while (!CPU_ISSET(processor_, &allowed)) ++processor_;
  }

  // A camera with the card's pictures (made by the simulator, each of its own bytes); their bytes.
  std::vector<std::string> StartCard() {
    daemon_ = std::make_unique<camsimtest::CamSimProcess>(std::vector<std::string>{
        "--dir", devices_, "--pictures", std::to_string(kPictures), "--profile", "gorwin", "--strict"});
    EXPECT_EQ(daemon_->FirstLine().rfind("ready", 0), 0u);
    const QJsonObject status = Control().Ask({{"cmd", "status"}});
    configure("Default",
              {{"CameraID",
                status.value("cameras").toArray().at(0).toObject().value("cameraId").toString().toStdString()}});
    return OnCamera();
  }
  camsimtest::CamSimControlClient Control() { return camsimtest::CamSimControlClient(devices_ + "/camsim.control"); }
  std::vector<std::string> OnCamera() { return Control().Pictures(); }

  std::unique_ptr<Program> StartFramewick() {
    const fs::path answers = dir_ / "a.answers";
    std::ofstream(answers) << "frmSelectDir set:txtDir=" << (dir_ / "a").string() << " click:cmdAction(0)\n";
    return std::make_unique<Program>("framewick", std::vector<std::string>{"/D"}, dir_ / "a.out",
                                     std::vector<std::pair<std::string, std::string>>{
                                         {"ZEL_FORMS_SCRIPT", answers.string()}, {"TMPDIR", dir_.string()}},
                                     processor_);
  }
  std::unique_ptr<Program> StartDravik() {
    const fs::path answers = dir_ / "b.answers";
    std::ofstream(answers) << "CSelectCameraTypeDlg select:1098=\"Gorwin Ultra Zoom\" click:1\n"
                           << "CMainFrame trigger:32816 close\n"
                           << "CDownloadAllDlg set:1073=" << (dir_ / "b").string() << " set:1085=1 click:1 close\n";
    fs::remove(dir_ / "b.transcript");
    return std::make_unique<Program>(
        "dravik", std::vector<std::string>{}, dir_ / "b.out",
        std::vector<std::pair<std::string, std::string>>{{"ZEL_FORMS_SCRIPT", answers.string()},
                                                         {"ZEL_FORMS_TRANSCRIPT", (dir_ / "b.transcript").string()},
                                                         {"TMPDIR", dir_.string()}},
        processor_);
  }
  // Waits until `program` has claimed a picture (it holds the claim, or was the last to take or
  // end one: its claims may come and go between two looks): it has counted the pictures. False
  // when it ended first (or after ten minutes).
  bool Counted(const Program& program) {
    return yarvtest::WaitForClaim(
        devices_ + "/yarv0.claim",
        [&](const std::optional<YarvClaimRecord>& r) {
          return r && (r->pid == program.Pid() || r->changer == program.Pid());
        },
        600000, program.EndedFd());
  }

  // One round: both programs on a new card, `first` ("framewick" or "dravik") counting first.
  void Round(bool framewickDeletes, const std::string& first) {
    const std::vector<std::string> card = StartCard();
    ASSERT_EQ(card.size(), static_cast<std::size_t>(kPictures));
    ASSERT_EQ(std::set<std::string>(card.begin(), card.end()).size(), card.size()) << "pictures not all different";
    for (const char* folder : {"a", "b"}) {
      fs::remove_all(dir_ / folder);
      fs::create_directories(dir_ / folder);
    }
    zel::RegKey config;
    ASSERT_EQ(config.Create(zel::HKEY_LOCAL_MACHINE, std::string(kMain) + "\\Configs\\Default"), 0);
    ASSERT_EQ(config.SetDWord("DeleteAfterDownload", framewickDeletes ? 1 : 0), 0);

    std::unique_ptr<Program> framewick, dravik;
    if (first == "framewick") {
      framewick = StartFramewick();
      EXPECT_TRUE(Counted(*framewick)) << read(dir_ / "a.out") << read(dir_ / "a.out.err");
      dravik = StartDravik();
    } else {
      dravik = StartDravik();
      EXPECT_TRUE(Counted(*dravik)) << read(dir_ / "b.out.err") << read(dir_ / "b.transcript");
      framewick = StartFramewick();
    }
    // Far above what a round takes on a loaded machine: a program still running then waits
    // for something nobody will do.
    const int framewickEnded = framewick->Wait(600);
    const int dravikEnded = dravik->Wait(600);
    const std::string framewickSaid = read(dir_ / "a.out") + read(dir_ / "a.out.err");
    const std::string dravikSaid = read(dir_ / "b.out") + read(dir_ / "b.out.err");
    const std::string transcript = read(dir_ / "b.transcript");

    // Where each picture of the card is now.
    std::map<std::string, int> number;
    for (std::size_t n = 0; n < card.size(); ++n) number[card[n]] = static_cast<int>(n) + 1;
    std::map<int, std::set<std::string>> savedBy;
    for (const char* folder : {"a", "b"})
      for (const std::string& file : filesIn(dir_ / folder)) {
        const fs::path path = dir_ / folder / file;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)) && file[0] != '.')
            << path << " is no picture's file (a temporary left?)";
        const auto found = number.find(read(path));
        if (found == number.end()) {
          ADD_FAILURE() << path << " is none of the card's pictures, whole";
          continue;
        }
        EXPECT_TRUE(savedBy[found->second].insert(folder).second) << path << ": picture saved twice there";
      }
    std::set<int> onCamera;
    for (const std::string& bytes : OnCamera()) {
      const auto found = number.find(bytes);
      if (found == number.end())
        ADD_FAILURE() << "the camera holds a picture it did not hold before";
      else
        EXPECT_TRUE(onCamera.insert(found->second).second) << "picture " << found->second << " twice on the camera";
    }
    int both = 0;
    for (int n = 1; n <= kPictures; ++n) {
      const std::set<std::string>& by = savedBy[n];
      both += by.size() == 2;
      if (framewickDeletes)
        EXPECT_TRUE(!by.empty() || onCamera.count(n)) << "picture " << n << " is lost";
      else
        EXPECT_TRUE(by.count("b") || onCamera.count(n)) << "picture " << n << " is neither in Dravik's folder nor on "
                                                           "the camera";
    }
    EXPECT_TRUE(Control().Ask({{"cmd", "violations"}}).value("violations").toArray().isEmpty());

    const int framewickSaved = static_cast<int>(filesIn(dir_ / "a").size());
    const int dravikSaved = static_cast<int>(filesIn(dir_ / "b").size());
    // A framewick /D that counted only after Dravik had taken every picture finds none: its
    // error 1006, which is right then.
    const bool foundEmpty = first == "dravik" && framewickEnded == 1 && framewickSaved == 0 &&
                            framewickSaid.find("error 1006 ") != std::string::npos && dravikSaved == kPictures;
    EXPECT_TRUE(framewickEnded == 0 || foundEmpty) << framewickSaid;
    EXPECT_EQ(framewickSaid.find("error 1011"), std::string::npos) << framewickSaid;
    EXPECT_EQ(dravikEnded, 0) << dravikSaid << transcript;

    // Dravik's boxes: none but its end's.
    std::vector<std::string> boxes;
    std::istringstream lines(transcript);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_NE(line.rfind("CFileExistDlg", 0), 0u) << "asked about a file already there: " << transcript;
      if (line.rfind("MsgBox: ", 0) == 0) boxes.push_back(line.substr(8));
    }
    const std::string normal = "^[0-9]+ pictures? skipped: another program was using (it|them)\\.$";
    if (!boxes.empty())
      EXPECT_TRUE(std::regex_search(boxes.back(), std::regex(normal)) ||
                  boxes.back() == "There are no pictures in the camera.")
          << "Dravik's last box: " << boxes.back();
    for (const std::string& box : boxes) EXPECT_EQ(box.rfind("Error", 0), std::string::npos) << box;

    // The counts: saved and skipped together are the pictures the program counted at its start.
    const int framewickSkipped = Said(framewickSaid, "([0-9]+) pictures? skipped: another program was using");
    if (!foundEmpty)
      EXPECT_EQ(Said(framewickSaid, "([0-9]+) pictures? saved in "), framewickSaved) << framewickSaid;
    const int dravikSkipped =
        boxes.empty() ? 0 : Said(boxes.back(), "^([0-9]+) pictures? skipped: another program was using");
    std::cout << first << " first, framewick's delete " << (framewickDeletes ? "on" : "off") << ": framewick saved "
              << framewickSaved << " (skipped " << framewickSkipped << "), Dravik saved " << dravikSaved
              << " (skipped " << dravikSkipped << "), both " << both << ", on the camera " << onCamera.size()
              << "\n";
    // A program that counted the whole card (it counted first, or the other one erases nothing)
    // accounts for every picture of it; one that counted second counted the card less what the
    // other one had erased by then, no more than that one saved.
    const auto expectCounts = [&](const char* who, int saved, int skipped, bool countedAll, int otherSaved) {
      const int sum = saved + skipped;
      if (countedAll) {
        EXPECT_EQ(sum, kPictures) << who << " saved " << saved << ", skipped " << skipped;
      } else {
        EXPECT_LE(sum, kPictures) << who << " saved " << saved << ", skipped " << skipped;
        EXPECT_GE(sum, kPictures - otherSaved) << who << " saved " << saved << ", skipped " << skipped;
      }
    };
    if (!foundEmpty)
      expectCounts("framewick", framewickSaved, framewickSkipped, first == "framewick", dravikSaved);
    expectCounts("Dravik", dravikSaved, dravikSkipped, !framewickDeletes || first == "dravik", framewickSaved);
    daemon_.reset();
  }

  int processor_ = 0;
};

TEST_F(FramewickAndDravik, FramewickWithDeleteOffBesideDravikWithDeleteOn) {
  for (int round = 1; round <= kRounds && !HasFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Round(false, "framewick");
  }
}

TEST_F(FramewickAndDravik, BothWithDeleteOn) {
  for (int round = 1; round <= kRounds && !HasFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Round(true, round % 2 ? "framewick" : "dravik");
  }
}

}  // namespace
