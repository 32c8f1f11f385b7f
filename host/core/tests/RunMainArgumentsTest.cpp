// The arguments of scripts/run-main reach framewick on the road it takes without a display.
#include "RunMainFixture.h"

using ::testing::HasSubstr;

namespace {

TEST_F(RunMainTest, ArgumentsReachFramewickOnTheOffscreenRoad) {
  ScriptRun run({"/C", "ArgsProbe"}, Environment());
  EXPECT_EQ(run.Finish(), 0) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr("running 'framewick /D /C ArgsProbe' offscreen"));
  std::shared_ptr<zel::Registry> store;
  ASSERT_EQ(zel::Registry::Open((dir_ / "run-registry.db").string(), store), 0);
  zel::RegKey key;
  EXPECT_EQ(key.Open(zel::RegKey::Root(store, zel::HKEY_LOCAL_MACHINE),
                     "SOFTWARE\\Vellmar\\Framewick\\1.5\\Configs\\ArgsProbe"),
            zel::ERROR_SUCCESS);
}

}  // namespace
