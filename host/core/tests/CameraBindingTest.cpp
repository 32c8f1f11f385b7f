/*
 * Drives CApplication as it binds a camera module: picking a model from the registry's model
 * table, creating the module, and reporting failures. One Recorder serves as both event sink and
 * window provider, so a single log shows the order of notifications and window requests together.
 * The fixture gives the application a model key of its own, which addModel fills before a test
 * binds. Errors arrive as thrown ErrorRecord objects, which catchError turns into values to check
 * by number, source and description.
 */
#include "CApplication.h"
#include "HostErrorObject.h"
#include "CApplicationWindows.h"

#include "registry/RegKey.h"
#include "testing/PrivateRegistry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace zel;
using ::testing::ElementsAre;

namespace {

// What the host asks of its windows while it binds a camera module.
class Recorder : public CApplicationEvents, public CApplicationWindows {
 public:
  std::vector<std::string> log;
  // The answer SelectCameraModel gives. Set it before the call under test; left empty, it stands
  // for a window closed without a choice.
  std::string chosenModel;

  void AfterCameraInitialized() override { log.push_back("AfterCameraInitialized"); }
  void AfterCameraSelected() override { log.push_back("AfterCameraSelected"); }
  void StatusChanged(const std::string& s, std::int32_t a, std::int32_t b) override {
    log.push_back("StatusChanged " + s + " " + std::to_string(a) + "/" + std::to_string(b));
  }
  // The empty ID is no failure here: the first test still gets its module and AfterCameraSelected
  // after this answer.
  std::string SelectCamera(const Variant&) override {
    log.push_back("SelectCamera window");
    return {};
  }
  std::string SelectCameraModel(const std::vector<std::pair<std::string, std::string>>& models,
                                const std::string& current) override {
    std::string line = "SelectCameraModel window [" + current + "]";
    for (auto& [name, progId] : models) line += " " + name + "=" + progId;
    log.push_back(line);
    return chosenModel;
  }
};

class CameraBindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(registry_.error(), "");
    // The process ID keeps test processes that run at the same time out of each other's keys, and
    // TearDown deletes the whole tree under it.
    base_ = "SOFTWARE\\Vellmar\\FramewickTest" + std::to_string(::getpid());
    app_.ModelsKey = base_ + "\\Models";
    app_.SetEventSink(&rec_);
    app_.SetWindows(&rec_);
  }
  void TearDown() override {
    // Shut down while rec_ still exists: members are destroyed in reverse order, so rec_ goes
    // before app_, which was given pointers to it.
    app_.Shutdown();
    RegKey::Root(HKEY_LOCAL_MACHINE).DeleteTree(base_);
  }
  void addModel(const std::string& name, const std::string& progId) {
    RegKey key;
    // Create must also accept an existing key, since a test adds several models. A failed ASSERT
    // leaves only this helper, and the calling test goes on, marked as failed.
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, app_.ModelsKey), 0);
    ASSERT_EQ(key.SetString(name, progId), 0);
  }

  // The settings written here go to a copy of the build's registry, made before the host is.
  zel::testing::PrivateRegistry registry_;
  std::string base_;
  CApplication app_{hostErrorObject()};
  Recorder rec_;
};

// Runs f and hands back the ErrorRecord it throws. Without one, the test is marked failed and an
// empty record returned, so the caller's checks still run. Exceptions of other types pass through.
template <class F>
ErrorRecord catchError(F&& f) {
  try {
    f();
  } catch (const ErrorRecord& e) {
    return e;
  }
  ADD_FAILURE() << "no error raised";
  return {};
}

TEST_F(CameraBindingTest, InitCreatesTheModuleOfTheChosenModel) {
  addModel("Test Camera", "FWKCam2.FWK_Camera3");
  addModel("Other", "Nothing.Here");
  rec_.chosenModel = "Test Camera";
  app_.Init("");
  EXPECT_TRUE(app_.oFWK);
  EXPECT_FALSE(app_.IsIniting());
  EXPECT_EQ(app_.CameraType, "Test Camera");
  // ElementsAre fixes the order and the length, so an extra window or event fails too.
  EXPECT_THAT(rec_.log,
              ElementsAre("StatusChanged Initializing camera... 1/2",
                          "SelectCameraModel window [] Test Camera=FWKCam2.FWK_Camera3 Other=Nothing.Here",
                          "SelectCamera window", "AfterCameraSelected", "AfterCameraInitialized",
                          "StatusChanged Waiting... 1/1"));

  // With a camera ID no window is shown.
  rec_.log.clear();
  app_.ChangeCameraModel("Test Camera", "", "CAM-1");
  EXPECT_TRUE(app_.oFWK);
  EXPECT_THAT(rec_.log, ElementsAre("StatusChanged Initializing camera... 1/2",
                                    "AfterCameraInitialized", "StatusChanged Waiting... 1/1"));
}

TEST_F(CameraBindingTest, FailedInitClearsTheFlagAndReportsTheCreationError) {
  addModel("Broken", "Nothing.Here");
  app_.CameraType = "Broken";
  auto e = catchError([&] { app_.Init("X"); });
  EXPECT_EQ(e.number(), 429);
  // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
  // text after "!" open.
  EXPECT_EQ(e.source().rfind("CApplication.Init!", 0), 0u);
  EXPECT_FALSE(app_.IsIniting());
  EXPECT_FALSE(app_.oFWK);
  EXPECT_EQ(rec_.log.back(), "StatusChanged Waiting... 1/1");
  EXPECT_EQ(app_.CameraStatus(), 8);

  // A model absent from the table gives the same error number as one whose module cannot be
  // created.
  app_.CameraType = "No Such Model";
  e = catchError([&] { app_.Init("X"); });
  EXPECT_EQ(e.number(), 429);
}

TEST_F(CameraBindingTest, AModelWindowLeftWithoutAChoiceIsToldAsSuchAndCreatesNothing) {
  // The table needs an entry, so that the error comes from the missing choice and not from an
  // empty table (1028).
  addModel("Test Camera", "FWKCam2.FWK_Camera3");
  rec_.chosenModel = "";  // the window ended without a model (nobody could answer it)
  auto e = catchError([&] { app_.Init(""); });
  EXPECT_EQ(e.number(), 1009);
  EXPECT_EQ(e.source().rfind("CApplication.Init!", 0), 0u);
  EXPECT_FALSE(app_.oFWK);
  EXPECT_FALSE(app_.IsIniting());
  EXPECT_EQ(app_.CameraStatus(), 8);
}

TEST_F(CameraBindingTest, ChangeCameraModelChecksItsArgumentsFirst) {
  addModel("Test Camera", "FWKCam2.FWK_Camera3");
  app_.CameraType = "Test Camera";
  app_.Init("CAM-1");
  // Kept only to compare identity: the same address afterwards shows that the refused call did not
  // replace the module.
  auto* module = app_.oFWK.get();
  auto e = catchError([&] { app_.ChangeCameraModel("", "", ""); });
  EXPECT_EQ(e.number(), 1010);
  EXPECT_EQ(e.description(), "Invalid parameter passed to routine.");
  EXPECT_EQ(e.source().rfind("CApplication.ChangeCameraModel!", 0), 0u);
  EXPECT_EQ(app_.oFWK.get(), module);  // the working module is kept
}

TEST_F(CameraBindingTest, EmptyModelTableIsReported) {
  app_.CameraType = "Kept";
  auto e = catchError([&] { app_.GetCameraModel(); });
  EXPECT_EQ(e.number(), 1028);
  EXPECT_EQ(e.description(),
            "The camera model list is corrupt.  Please remove and re-install Framewick.");
  // The failed lookup leaves the earlier model name in place.
  EXPECT_EQ(app_.CameraType, "Kept");
  // Editing a model of an empty table is refused before any window opens; adding is not.
  const auto windowsBefore = rec_.log.size();
  e = catchError([&] { app_.AddEditCameraModel(true); });
  EXPECT_EQ(e.number(), 1028);
  EXPECT_EQ(e.source().rfind("CApplication.AddEditCameraModel!", 0), 0u);
  EXPECT_EQ(rec_.log.size(), windowsBefore);
  // With TearDown's own call, Shutdown runs three times here, so it has to be repeatable.
  app_.Shutdown();
  app_.Shutdown();  // nothing to do, no error
}

}  // namespace
