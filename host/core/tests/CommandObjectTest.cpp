// The host's command object as snap-ins see it: camera settings by number, configuration,
// preview, timelapse and the errors it passes on.
#include "CCommandObject.h"
#include "ScriptedCamera.h"
#include "StartupFixture.h"
#include "automation/LateBinding.h"

#include <gmock/gmock.h>

using namespace zel;
using namespace FWKCam2;
using ::testing::ElementsAre;

namespace {

// A camera that reports what reaches it.
class SettingsCamera : public ScriptedCamera {
 public:
  std::string get_CameraName() override { return "Scripted camera"; }
  std::string get_CameraID() override { return "SCRIPTED-1"; }
  std::int32_t get_FlashMode() override { return flash; }
  // The entry holds the number as the camera receives it, after the host's conversion. A value
  // refused earlier leaves neither an entry nor a changed flash.
  void put_FlashMode(std::int32_t v) override {
    log.push_back("FlashMode=" + std::to_string(v));
    flash = v;
  }
  std::int32_t get_CameraStatus() override { return csConnected; }
  std::int32_t flash = 0;
};

// Each test gets a host started with the folder camera, whose camera object is then exchanged for
// the scripted one. The chosen model therefore stays "Folder" while calls reach SettingsCamera.
class CommandObjectTest : public StartupFixture {
 protected:
  void SetUp() override {
    StartupFixture::SetUp();
    useRegistry(true);
    configureFolderCamera("");
    ASSERT_TRUE(host().Main(""));
    camera_ = ComPtr<SettingsCamera>::adopt(new SettingsCamera());
    // This has to follow Main, which must have run with the configured camera before its place is
    // taken here.
    host().oApplication->oFWK = ComPtr<FWK_Camera3>(camera_);
    command_ = CCommandObject::create(host());
    // Drops what startup logged, so that tests can compare the whole window log with ElementsAre.
    windows_.log.clear();
  }
  void TearDown() override {
    // The command object was created on the host, so it is let go before the host shuts down.
    command_ = nullptr;
    host().Shutdown();
    StartupFixture::TearDown();
  }
  // Hands back the error a set raised, or a default ErrorRecord, whose number 0 stands for
  // success. Tests can then check number, source and description without a try block of their own.
  ErrorRecord setError(std::int32_t n, Variant v) {
    // The cast lets tests pass numbers that are no setting at all, such as 24 and -1.
    auto setting = static_cast<FWKCameraSettings>(n);
    try {
      command_->SetCameraSetting(setting, v);
    } catch (const ErrorRecord& e) {
      return e;
    }
    return ErrorRecord();
  }

  ComPtr<SettingsCamera> camera_;
  ComPtr<CCommandObject> command_;
};

TEST_F(CommandObjectTest, ReadOnlyAndInvalidSettings) {
  for (std::int32_t n : {0, 4, 5, 10, 20, 21}) {
    SCOPED_TRACE(n);
    // ElementsAre compares the complete log, so entries of the previous number must go first.
    windows_.log.clear();
    ErrorRecord e = setError(n, Variant(1));
    EXPECT_EQ(e.number(), 5500);
    EXPECT_EQ(e.description(), "Snap-in attempted to set a read only setting.  Setting:'" + std::to_string(n) + "'.");
    EXPECT_EQ(e.source(), "CCommandObject.FWK_Command_SetCameraSetting!Framewick");
    EXPECT_THAT(windows_.log, ElementsAre("SetUI off", "SetUI on"));  // controls back on, no refresh
  }
  for (std::int32_t n : {24, -1}) {
    SCOPED_TRACE(n);
    ErrorRecord e = setError(n, Variant(1));
    EXPECT_EQ(e.number(), 5501);
    EXPECT_EQ(e.description(), "Snap-in attempted to access an invalid setting.  Setting:'" + std::to_string(n) + "'.");
  }
  auto minus = static_cast<FWKCameraSettings>(-1);
  try {
    command_->GetCameraSetting(minus);
    // Without this line the test would pass silently if the call raised nothing.
    ADD_FAILURE() << "no error";
  } catch (const ErrorRecord& e) {
    EXPECT_EQ(e.number(), 5501);
    EXPECT_EQ(e.source(), "CCommandObject.FWK_Command_GetCameraSetting!Framewick");
  }
}

TEST_F(CommandObjectTest, SettingsAreConvertedAndControlsComeBack) {
  // The text "2" must arrive at the camera as the number 2.
  EXPECT_EQ(setError(13, Variant("2")).number(), 0);
  EXPECT_THAT(camera_->log, ElementsAre("FlashMode=2"));
  EXPECT_THAT(windows_.log, ElementsAre("SetUI off", "SetUI on", "UpdateUIFromSnapIn"));

  windows_.log.clear();
  ErrorRecord e = setError(13, Variant("bright"));
  // This 13 is the error number; that the setting is also number 13 has no bearing on it.
  EXPECT_EQ(e.number(), 13);  // type mismatch
  // rfind with position 0 matches at the start only, so this checks the outermost part of the
  // chain and leaves the rest open.
  EXPECT_EQ(e.source().rfind("CCommandObject.FWK_Command_SetCameraSetting!", 0), 0u);
  EXPECT_THAT(windows_.log, ElementsAre("SetUI off", "SetUI on"));
  // Still the 2 from the first set: "bright" failed in conversion and never reached put_FlashMode.
  EXPECT_EQ(camera_->flash, 2);

  // An error of the camera module reaches the snap-in with the whole chain.
  camera_->failures["Bias(Set)"] = ErrorRecord(2100, "Scripted", "Not supported by camera.");
  e = setError(1, Variant(3));
  EXPECT_EQ(e.number(), 2100);
  // The chain reads from the outside in: the command object, then the application's Bias(Set),
  // then the source the camera gave. Number 2100 passes through unchanged.
  EXPECT_EQ(e.source(), "CCommandObject.FWK_Command_SetCameraSetting!CApplication.Bias(Set)!Scripted");
}

// Covers settings 0 to 23, the whole valid range, as 24 is refused as invalid. Snap-ins depend on
// the variant type as well as the value, so a changed type counts as a break.
TEST_F(CommandObjectTest, GetCameraSettingTypes) {
  struct Case {
    std::int32_t setting;
    VARTYPE type;
  } cases[] = {{0, VT_I4},  {1, VT_I4},  {2, VT_I4},  {3, VT_BSTR}, {4, VT_BSTR}, {5, VT_I4},
               {6, VT_DATE}, {7, VT_I4}, {8, VT_I4},  {9, VT_I4},   {10, VT_BSTR}, {11, VT_I4},
               {12, VT_I4}, {13, VT_I4}, {14, VT_I4}, {15, VT_I4},  {16, VT_I4},  {17, VT_I4},
               {18, VT_I4}, {19, VT_I4}, {20, VT_I4}, {21, VT_I4},  {22, VT_R8},  {23, VT_I4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    auto s = static_cast<FWKCameraSettings>(c.setting);
    Variant v;
    // Catching here lets the remaining settings still be checked after one fails.
    try {
      v = command_->GetCameraSetting(s);
    } catch (const ErrorRecord& e) {
      ADD_FAILURE() << e.source() << " " << e.description();
    }
    EXPECT_EQ(v.valueType(), c.type);
  }
  auto name = fwksCameraName;
  EXPECT_EQ(command_->GetCameraSetting(name).toString(), "Scripted camera");
  auto type = fwksCameraType;
  EXPECT_EQ(command_->GetCameraSetting(type).toString(), "Folder");  // the model the user chose
  // Late-bound, as an out-of-process snap-in calls it.
  EXPECT_EQ(LateBinding::call(command_, "GetCameraSetting", {Variant(20)}).toI4(), 0);
}

TEST_F(CommandObjectTest, PreviewWithResolutionStoresAndUsesIt) {
  auto small = fwkptSmall;
  Variant resolution(3);
  command_->UpdatePreview(small, resolution);
  // The resolution passed with the preview must land in two places: the configuration item and the
  // running application's PreviewQuality.
  EXPECT_EQ(host().oConfig->get_Item(Variant("PreviewQuality"))->get_Value().toI4(), 3);
  EXPECT_EQ(host().oApplication->PreviewQuality, 3);
  EXPECT_THAT(windows_.log, ElementsAre("UpdatePreview 0"));

  auto big = fwkptBig;
  // An omitted resolution must leave the 3 from the first call in force.
  Variant none = Variant::missing();
  command_->UpdatePreview(big, none);
  EXPECT_EQ(host().oApplication->PreviewQuality, 3);
  // Only the last entry is compared, since the log still holds "UpdatePreview 0" from the first
  // call.
  EXPECT_EQ(windows_.log.back(), "UpdatePreview 1");
}

TEST_F(CommandObjectTest, ConfigTimelapseAndWindows) {
  // Compares pointers, so the snap-in must get the host's own configuration object and not a copy.
  EXPECT_EQ(command_->GetConfig().get(), static_cast<IDispatch*>(host().oConfig.get()));
  std::int32_t interval = 1000;
  Date start{1.0}, stop{2.0};
  command_->StartTimelapse(interval, start, stop);
  // Bit 0x8000 is set while the timelapse runs; the same mask must give 0 after StopTimelapse.
  EXPECT_NE(host().oApplication->TimelapseFlags() & 0x8000, 0);
  // The 1000 passed to StartTimelapse is not what the application ends up with.
  EXPECT_EQ(host().oApplication->TimelapseInterval(), 300);  // the configured interval
  command_->StopTimelapse();
  EXPECT_EQ(host().oApplication->TimelapseFlags() & 0x8000, 0);
  EXPECT_EQ(command_->get_hWnd(), 4711);
  EXPECT_EQ(command_->get_FWKCamera().get(), static_cast<FWK_Camera3*>(camera_.get()));
  command_->StartMotionDetection();
  command_->Capture();
  host().oConfig->get_Item(Variant("CaptureQuality"))->put_Value(Variant(4));
  command_->ApplyConfigChanges();
  EXPECT_EQ(host().oApplication->CaptureQuality(), 4);
  // The log was last cleared in SetUp, so this also checks that starting and stopping the
  // timelapse made no window calls.
  EXPECT_THAT(windows_.log, ElementsAre("StartMotionDetection", "CapturePic", "SetUI on", "UpdateUIFromSnapIn"));
}

}  // namespace
