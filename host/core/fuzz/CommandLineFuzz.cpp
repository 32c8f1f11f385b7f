// The host's command line from arbitrary bytes: every text is either taken or refused with
// 1012/1013, and a configuration name taken is always one registry key name.
#include "IHostWindows.h"
#include "automation/ErrorRecord.h"
#include "modMain.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

class NoWindows : public zel::IHostWindows {
 public:
  void LoadSplash() override {}
  void UnloadSplash() override {}
  void ShowTip(std::int32_t, zel::_Settings&) override {}
  void CreateMainWindow(zel::CApplication&) override {}
  bool MainWindowExists() const override { return false; }
  void ShowMainWindow() override {}
  void UpdateStatus(std::int32_t, const std::string&, bool) override {}
  void UpdateBatteryStatus() override {}
  void AfterCameraInitialized() override {}
  void ShowExifData() override {}
  void ShowExposure() override {}
  void ShowRegionStats() override {}
  void ShowVideo() override {}
  void ShowNamingOptions() override {}
  void StartMotionDetection() override {}
  void StopMotionDetection() override {}
  void CapturePic() override {}
  void UpdatePreview(std::int32_t&) override {}
  void SetUI(bool, bool) override {}
  void UpdateUIFromSnapIn() override {}
  std::int32_t hWnd() override { return 0; }
  std::int32_t hDC() override { return 0; }
  void AddMenuItem(const std::string&, const std::string&, const std::string&) override {}
  std::int32_t SnapInMenuCount() override { return 1; }
  void EnableSnapInMenu(bool) override {}
  void SaveMainWindowPosition(zel::_Settings&) override {}
  void UnloadAllWindows() override {}
  void ShowDownloadProgress(zel::CApplication&) override {}
  void UnloadDownloadProgress() override {}
  bool SelectDir(const std::string&, std::string&) override { return true; }
  void UnloadSelectDir() override {}
  void DisplayError(zel::CUserErr&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Both objects live on from one input to the next. The windows come first because the host keeps
  // a reference to them and must be destroyed before them.
  static NoWindows windows;
  static zel::modMain host(windows, "/nonexistent/framewick");
  std::string line(reinterpret_cast<const char*>(data), size);
  zel::modMain::Switches s;
  // Plays the part of the stored name that Main puts in before parsing. Without /C, or with a
  // refused name, it stays, so the checks below hold for it too.
  s.configuration = "Stored";
  try {
    host.ParseCommandLine(line, s);
    host.CheckSwitches(s);
  } catch (const zel::ErrorRecord& e) {
    if (e.number() != 1012 && e.number() != 1013) std::abort();
  }
  // Checked after an error as well: "/C Good /C" stores "Good" from the first switch and then
  // raises 1012 for the last one, which has no name after it.
  const std::string& name = s.configuration;
  if (name.empty() || name.size() > 255 || name.find('\\') != std::string::npos) std::abort();
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) std::abort();
  return 0;
}
