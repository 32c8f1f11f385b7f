// The main job as a new user runs it: scripts/run-main of this build without a display. A
// clean run saves every picture at the model's full size and says how many and where; a second
// run into the same folder stops at the first picture already there; no temporary file is
// left behind.
#include "RunMainFixture.h"

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

namespace {

TEST_F(RunMainTest, CleanRunSavesTwelveFullSizePicturesThenASecondRunStopsAt1011) {
  ScriptRun first({}, Environment(true));
  EXPECT_EQ(first.Finish(), 0) << first.out << first.err;
  EXPECT_EQ(first.err, "") << "a clean run writes nothing to standard error";
  const std::string folder = SavedFolder(first.out, 12);
  ASSERT_FALSE(folder.empty()) << first.out;
  EXPECT_EQ(folder.rfind((dir_ / "home" / "Pictures").string(), 0), 0u) << folder;
  std::vector<fs::path> saved;
  for (auto& e : fs::directory_iterator(folder)) saved.push_back(e.path());
  ASSERT_EQ(saved.size(), 12u);
  // A picture at a real size, not a postage stamp.
  QImageReader reader(QString::fromStdString(saved.front().string()));
  EXPECT_GE(reader.size().width(), 640) << saved.front();
  EXPECT_GE(reader.size().height(), 480) << saved.front();

  // The same folder again: the first picture is already there.
  const std::string before = ReadFile(saved.front());
  ScriptRun second({}, Environment());
  EXPECT_NE(second.Finish(), 0);
  EXPECT_EQ(Lines(second.err), 1) << second.err;
  EXPECT_THAT(second.err, MatchesRegex("framewick: error 1011 in .*already exists.*\n"));
  EXPECT_THAT(second.out, HasSubstr("0 pictures saved in " + folder));
  EXPECT_EQ(ReadFile(saved.front()), before);
  EXPECT_TRUE(Leftovers().empty()) << ::testing::PrintToString(Leftovers());
}

}  // namespace
