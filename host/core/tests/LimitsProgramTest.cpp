// framewick /D offscreen on the simulated camera, started under the system's limits as `ulimit`
// in the shell that starts it sets them (in its own process only), its folder choice answered by
// script.
// - Open files: soft limits under a hard limit of 1024 are raised and every picture is saved;
//   a hard limit below the program's need ends the start with the line naming the open-file
//   limit and both figures, exit 1. Never a signal, never a message number without its text.
// The rows run on one processor, where the figures are the same on every machine. Little address
// space: programs_address_space_test (scripts/tests), with every window program.
#include "SimulatedCameraProgramFixture.h"
#include "StartNeeds.h"
#include "testing/MeasuredRun.h"
#include "testing/CtestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kPictures = 3;

class FramewickLimits : public SimulatedCameraProgramTest {
 protected:
  void SetUp() override {
    SimulatedCameraProgramTest::SetUp();
    startCamera(kPictures);
  }
  struct Outcome {
    zel::testing::MeasuredRun run;
    std::vector<std::string> saved;
  };
  // framewick /D into a new folder `name`, under `limits`.
  Outcome downloadAll(const std::string& name, zel::testing::RunOptions limits) {
    const fs::path folder = dir_ / name;
    fs::create_directories(folder);
    const fs::path answers = dir_ / (name + ".answers");
    std::ofstream(answers) << "frmSelectDir set:txtDir=" << folder.string() << " click:cmdAction(0)\n";
    limits.environment = {"ZEL_FORMS_SCRIPT=" + answers.string(), "TMPDIR=" + dir_.string()};
    limits.errFile = (dir_ / (name + ".err")).string();
    if (limits.processors == 0) limits.processors = 1;
    Outcome o;
    o.run = zel::testing::runMeasured({zel::testing::buildDir() + "/bin/framewick", "/D"}, limits);
    o.saved = filesIn(folder);
    return o;
  }
  static std::string shown(const Outcome& o) {
    return "exit " + std::to_string(o.run.exitCode) + ", signal " + std::to_string(o.run.signal) + "\n" + o.run.err;
  }
};

TEST_F(FramewickLimits, FewOpenFilesAreRaisedOrNamedAndNeverEndTheProgramBySignal) {
  struct Row {
    long soft, hard;
    bool saves;  // else the line
  } rows[] = {
      {12, 1024, true}, {16, 1024, true}, {19, 1024, true}, {22, 1024, true}, {22, 22, true}, {16, 16, false},
  };
  for (const Row& row : rows) {
    const std::string name = "n" + std::to_string(row.soft) + "-" + std::to_string(row.hard);
    SCOPED_TRACE("ulimit -Sn " + std::to_string(row.soft) + " -Hn " + std::to_string(row.hard));
    zel::testing::RunOptions limits;
    limits.openFilesSoft = row.soft;
    limits.openFilesHard = row.hard;
    limits.timeoutSeconds = 120;
    const Outcome o = downloadAll(name, limits);
    ASSERT_EQ(o.run.signal, 0) << shown(o);
    EXPECT_EQ(o.run.err.find("was not found in the resource table"), std::string::npos) << shown(o);
    if (row.saves) {
      EXPECT_EQ(o.run.exitCode, 0) << shown(o);
      EXPECT_EQ(o.saved.size(), std::size_t(kPictures)) << shown(o);
    } else {
      EXPECT_EQ(o.run.exitCode, 1) << shown(o);
      EXPECT_EQ(o.run.err, "framewick: the open-file limit (ulimit -n) is " + std::to_string(row.hard) +
                               " open files; framewick needs at least " +
                               std::to_string(framewick::kOpenFilesNeeded.files(1)) + " on 1 processor\n");
      EXPECT_TRUE(o.saved.empty());
    }
  }
}

}  // namespace
