// The snap-in host with two real snap-in libraries created by ProgID: loading, menus, the
// event fan-out with by-reference arguments, and its errors.
#include "StartupFixture.h"
#include "testing/CtestEnvironment.h"

#include <gmock/gmock.h>

using namespace zel;
using namespace FWKCam2;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// These tests create their snap-ins by ProgID, so each one runs on a copy of the build's test
// registry, where those classes are registered. What the snap-ins and the camera did is read back
// from the shared call log, what the user would have seen from windows_.
class SnapInHostTest : public StartupFixture {
 protected:
  // The base goes first: useRegistry() puts the copy into dir_, which the base SetUp creates.
  void SetUp() override {
    StartupFixture::SetUp();
    useRegistry(true);
  }
  // `more` is written into the same "Default" key after the standard values, so a name in both
  // takes its text from `more`. The ASSERT ends only this helper; the calling test runs on after a
  // failed start.
  void start(const std::string& enabled, const std::vector<std::pair<std::string, std::string>>& more = {}) {
    configureFolderCamera(enabled);
    configure("Default", more);
    ASSERT_TRUE(host().Main(""));
  }
  std::string jpeg() { return "\xFF\xD8\xFF\xE0" + std::string(60, 'x') + "\xFF\xD9"; }
};

// Both snap-ins append their name before the save. The name goes from P0001 to P0001-TestOne, then
// to P0001-TestOne-TestTwo, because the second snap-in is handed what the first one left.
TEST_F(SnapInHostTest, SecondSnapInSeesTheFirstOnesNameAndTheFileGetsTheSecondOnes) {
  addPicture("P0001.JPG", jpeg());
  start(",TestOne,TestTwo", {{"TestSnapInRename", "TestOne,TestTwo"}});
  // Main also returns true when a snap-in could not be loaded, so a clean load has to be checked
  // here.
  ASSERT_THAT(windows_.errors, IsEmpty());
  std::string saved = host().oApplication->CapturePic(1);
  EXPECT_EQ(saved, (dir_ / "out" / "P0001-TestOne-TestTwo.jpg").string());
  EXPECT_TRUE(std::filesystem::exists(saved));
  EXPECT_THAT(callsStartingWith("TestTwo.BeforeFileSave"), ElementsAre("TestTwo.BeforeFileSave P0001-TestOne"));
  // TestOne is called first again, yet it now gets the final name with its extension, including
  // what TestTwo added.
  EXPECT_THAT(callsStartingWith("TestOne.AfterCapture"), ElementsAre("TestOne.AfterCapture P0001-TestOne-TestTwo.jpg"));
  // Set up in this order: the command object, Init, the menu table.
  std::vector<std::string> one = callsStartingWith("TestOne.");
  // The range below reads three elements, so a shorter list must stop the test here.
  ASSERT_GE(one.size(), 3u);
  EXPECT_THAT(std::vector<std::string>(one.begin(), one.begin() + 3),
              ElementsAre("TestOne.FWKCommand set", "TestOne.Init", "TestOne.GetMenuInfo"));
  host().Shutdown();
}

TEST_F(SnapInHostTest, ErrorInBeforeCaptureMeansNoCameraCall) {
  addPicture("P0001.JPG", jpeg());
  // The value names the snap-in and the event in which it is to fail.
  start(",TestOne,TestTwo", {{"TestSnapInFail", "TestOne.BeforeCapture"}});
  try {
    host().oApplication->CapturePic(1);
    ADD_FAILURE() << "no error";
  } catch (const ErrorRecord& e) {
    EXPECT_EQ(e.number(), 9001);
    // The source reads from the outermost method inwards: CapturePic, the event fan-out, then the
    // class that raised the error.
    EXPECT_EQ(e.source(), "CApplication.CapturePic!CApplication.ThrowSnapInEvent!FramewickTest.SnapInOne");
  }
  EXPECT_THAT(calls(), Not(Contains(HasSubstr("camera.CapturePic"))));
  EXPECT_THAT(callsStartingWith("TestTwo.BeforeCapture"), IsEmpty());
  host().Shutdown();
}

TEST_F(SnapInHostTest, ErrorInTheFirstAfterCaptureKeepsItFromTheSecond) {
  addPicture("P0001.JPG", jpeg());
  start(",TestOne,TestTwo", {{"TestSnapInFail", "TestOne.AfterCapture"}});
  EXPECT_THROW(host().oApplication->CapturePic(1), ErrorRecord);
  // The failing call is still logged once, so the snap-in was reached and the error came from
  // inside it.
  EXPECT_THAT(callsStartingWith("TestOne.AfterCapture"), ::testing::SizeIs(1));
  EXPECT_THAT(callsStartingWith("TestTwo.AfterCapture"), IsEmpty());
  host().Shutdown();
}

TEST_F(SnapInHostTest, UnregisteredProgIdGives1030AndLoadingGoesOn) {
  zel::RegKey key;
  ASSERT_EQ(key.Create(zel::HKEY_LOCAL_MACHINE, std::string(kMain) + "\\SnapIns"), 0);
  // With both entries gone, Ghost and Camera are entered ahead of them. Their failures then come
  // first, and the count of 2 at the end shows that loading went on past them.
  for (const char* n : {"TestOne", "TestTwo"}) key.DeleteValue(n);
  ASSERT_EQ(key.SetString("Ghost", "FramewickTest.NoSuchSnapIn"), 0);
  ASSERT_EQ(key.SetString("Camera", "FramewickTest.FolderCamera"), 0);  // no FWK_SnapIn
  start(",Ghost,Camera,TestOne,TestTwo");  // the fixture adds TestOne and TestTwo after them
  ASSERT_EQ(windows_.errors.size(), 2u);
  // The box keeps 1030 and its text; the creation error's own words follow on a second line.
  // An object that is no snap-in met no error: the box has its text alone.
  EXPECT_EQ(windows_.errors[0].first, 1030);
  EXPECT_EQ(windows_.descriptions[0],
            "Could not create Snap-in object.  Snap-in:'Ghost'.\r\n"
            "ActiveX component can't create object (class not registered: \"FramewickTest.NoSuchSnapIn\")");
  EXPECT_EQ(windows_.errors[1].first, 1030);
  EXPECT_EQ(windows_.descriptions[1], "Could not create Snap-in object.  Snap-in:'Camera'.");
  EXPECT_EQ(host().SnapIns().nSnapInCount, 2);
  EXPECT_THAT(windows_.log, Contains("UpdateStatus 0 'Initializing snap-in 'TestTwo'.' busy"));
  host().Shutdown();
}

TEST_F(SnapInHostTest, RegisteringASnapInServerAddsItsEntryAndUnregisteringRemovesOnlyItsOwn) {
  const std::string build = zel::testing::buildDir();
  const std::string lib = build + "/lib/libFramewickTestSnapInOne.so";
  // The tool runs as a process of its own and inherits ZEL_REGISTRY, so it works on this test's
  // registry copy. A result of 0 means that it ran and ended with exit code 0.
  auto regsvr = [&](const std::vector<std::string>& args) {
    std::string command = build + "/bin/zelregsvr";
    for (auto& a : args) command += " '" + a + "'";
    return std::system(command.c_str());
  };
  const std::string snapIns = std::string(kMain) + "\\SnapIns";
  zel::RegKey key;
  ASSERT_EQ(key.Create(zel::HKEY_LOCAL_MACHINE, snapIns), 0);
  // The copied registry may already hold this entry; it is removed so that the one found below
  // must come from the registration.
  key.DeleteValue("TestOne");
  ASSERT_EQ(regsvr({"-s", lib}), 0);
  EXPECT_THAT(values(snapIns), Contains("TestOne=1:FramewickTest.SnapInOne"));
  ASSERT_EQ(regsvr({"-u", "-s", lib}), 0);
  EXPECT_THAT(values(snapIns), Not(Contains(HasSubstr("TestOne="))));
  // An entry that names another class by now stays.
  ASSERT_EQ(key.SetString("TestOne", "Other.SnapIn"), 0);
  ASSERT_EQ(regsvr({"-u", "-s", lib}), 0);
  EXPECT_THAT(values(snapIns), Contains("TestOne=1:Other.SnapIn"));
}

// "testone" differs only in case, while "Test" and "TestTw" are beginnings of real names. A search
// that ignored case or accepted part of a name would load something here.
TEST_F(SnapInHostTest, EnablingComparesWholeNamesExactly) {
  start(",testone,Test,TestTw");
  EXPECT_EQ(host().SnapIns().nSnapInCount, 0);
  EXPECT_THAT(callsStartingWith("Test"), IsEmpty());
  EXPECT_THAT(windows_.log, Contains("EnableSnapInMenu off"));
  // With no snap-in loaded the argument list is not examined.
  host().oApplication->ThrowSnapInEvent(sieBeforeDownloadAll, {});
  host().SnapIns().SendSnapInMenu("mnuSnapIns", "x", "y");
  host().Shutdown();
}

TEST_F(SnapInHostTest, MenuItemsAndClicks) {
  start(",TestOne,TestTwo", {{"TestSnapInMenuTestOne", "mnuSnapIns|Hello|T1"},
                             {"TestSnapInMenuTestTwo", "mnuEdit|Ignored|T2"}});
  // The item for mnuEdit does not reach the window, but its snap-in stays loaded: TestTwo still
  // receives the click below.
  EXPECT_THAT(windows_.menuItems, ElementsAre("mnuSnapIns|Hello|T1"));
  EXPECT_TRUE(windows_.snapInMenuEnabled);
  // A click goes to every loaded snap-in, not just to the one that added the item, so a snap-in
  // has to recognise its own tag.
  host().SnapIns().SendSnapInMenu("mnuSnapIns", "Hello", "T1");
  EXPECT_THAT(callsStartingWith("TestOne.HandleMenu"), ElementsAre("TestOne.HandleMenu mnuSnapIns,Hello,T1"));
  EXPECT_THAT(callsStartingWith("TestTwo.HandleMenu"), ElementsAre("TestTwo.HandleMenu mnuSnapIns,Hello,T1"));
  host().Shutdown();
}

// The menu name is a single blank. Unlike a snap-in that cannot be created, which is skipped, this
// ends the loading: TestTwo is not even created, while Main still returns true.
TEST_F(SnapInHostTest, InvalidMenuItemGives1031AndEndsTheLoading) {
  start(",TestOne,TestTwo", {{"TestSnapInMenuTestOne", " |Cap|Tag"}});
  ASSERT_EQ(windows_.errors.size(), 1u);
  EXPECT_EQ(windows_.errors[0],
            std::pair(1031, std::string("modMain.Main!modMain.LoadSnapIns!frmMain.LoadSnapInMenu!Framewick")));
  EXPECT_EQ(windows_.descriptions[0],
            "Snap-in attempted to add an invalid menu item.  Snap-in:'TestOne'; FWMenu:' '; SnapInMenu:'Cap'; "
            "SnapInTag:'Tag'.");
  EXPECT_EQ(host().SnapIns().nSnapInCount, 0);
  EXPECT_THAT(callsStartingWith("TestTwo."), IsEmpty());
  // TestOne was created before its menu was read, so it must be let go, but without the Shutdown
  // call that a loaded snap-in gets.
  EXPECT_THAT(callsStartingWith("TestOne."), Contains("TestOne.released"));
  EXPECT_THAT(callsStartingWith("TestOne."), Not(Contains("TestOne.Shutdown")));
  host().Shutdown();
}

TEST_F(SnapInHostTest, ArgumentListsAreCheckedBeforeAnySnapInIsCalled) {
  start(",TestOne,TestTwo");
  std::string folder = "/x/";
  // The Variant refers to the local string, which therefore has to outlive the call.
  Variant one[] = {Variant::byRef(&folder)};
  try {
    host().oApplication->ThrowSnapInEvent(sieBeforeDownloadAll, one);
    ADD_FAILURE() << "no error";
  } catch (const ErrorRecord& e) {
    EXPECT_EQ(e.number(), 1032);
    EXPECT_EQ(e.description(), "Invalid parameter list passed to a snapin event.");
  }
  EXPECT_THAT(calls(), Not(Contains(HasSubstr("BeforeDownloadAll"))));

  // A preview size passed by reference flows through both and back.
  std::int32_t size = 1;
  Variant preview[] = {Variant::byRef(&size)};
  host().oApplication->ThrowSnapInEvent(sieBeforeUpdatePreview, preview);
  EXPECT_EQ(size, 1);
  EXPECT_THAT(callsStartingWith("TestTwo.BeforeUpdatePreview"), ElementsAre("TestTwo.BeforeUpdatePreview 1"));
  // Event numbers outside the table call nothing.
  host().oApplication->ThrowSnapInEvent(static_cast<SnapInEvents>(22), {});
  host().Shutdown();
}

}  // namespace
