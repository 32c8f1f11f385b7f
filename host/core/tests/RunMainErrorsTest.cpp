// A run of scripts/run-main stopped by an error (the simulator killed mid-download, a damaged
// settings store) exits non-zero with one line on standard error and leaves no temporary file.
#include "RunMainFixture.h"

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

namespace {

TEST_F(RunMainTest, SimulatorKilledMidDownloadEndsTheRunWithAnError) {
  ScriptRun run({}, Environment());
  pid_t simulator = -1;
  for (std::string line = run.NextLine(); !line.empty() && simulator < 0; line = run.NextLine()) {
    std::smatch m;
    if (std::regex_search(line, m, std::regex("process ([0-9]+) "))) simulator = std::stoi(m[1].str());
  }
  ASSERT_GT(simulator, 0) << run.out << run.err;
  camsimtest::CamSimControlClient control((dir_ / "dev" / "camsim.control").string());
  ASSERT_TRUE(control.Connected());
  // Every picture read is held a while, so the download is surely under way when it dies.
  ASSERT_TRUE(control.Ask({{"cmd", "fault"}, {"kind", "delay"}, {"op", "read"}, {"number", 14},
                           {"delayMs", 20000}, {"count", 100}})
                  .value("ok")
                  .toBool());
  bool reading = false;
  while (!reading) {
    QJsonObject answer = control.Ask({{"cmd", "log"}});
    ASSERT_TRUE(answer.value("ok").toBool()) << "the simulator ended before the download";
    for (const auto& r : answer.value("log").toArray())
      reading = reading || (r.toObject().value("op").toString() == "GetData" && r.toObject().value("number").toInt() == 14);
    if (!reading) ::usleep(20000);  // waits for the program, not for time to pass
  }
  ASSERT_EQ(::kill(simulator, SIGKILL), 0);
  EXPECT_NE(run.Finish(), 0);
  EXPECT_EQ(Lines(run.err), 1) << run.err;
  EXPECT_THAT(run.err, HasSubstr("framewick: error "));
  EXPECT_THAT(run.out, MatchesRegex("(.|\n)*\n0 pictures saved in [^\n]*\n"));
  EXPECT_TRUE(Leftovers().empty()) << ::testing::PrintToString(Leftovers());
}

TEST_F(RunMainTest, DamagedSettingsStoreStopsTheRunWithItsReasonAndIsLeftAlone) {
  const fs::path store = dir_ / "run-registry.db";
  const std::string garbage(4096, '\x5A');
  std::ofstream(store, std::ios::binary) << garbage;
  ScriptRun run({}, Environment());
  EXPECT_NE(run.Finish(), 0);
  EXPECT_EQ(Lines(run.err), 1) << run.err;
  EXPECT_THAT(run.err, HasSubstr("The settings store " + store.string() + " cannot be used (file is not a database)"));
  EXPECT_THAT(run.err, HasSubstr("move the file away"));
  EXPECT_EQ(ReadFile(store), garbage);
  EXPECT_TRUE(Leftovers().empty()) << ::testing::PrintToString(Leftovers());
}

}  // namespace
