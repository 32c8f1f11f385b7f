#pragma once
// The host's windows as a recorder: every service the start-up, the snap-in host and the
// command object ask of their windows is written to `log` (or to a shared line sink), and
// the modal windows answer as the test scripted them.

#include "CApplication.h"
#include "CApplicationWindows.h"
#include "CUserErr.h"
#include "IHostWindows.h"
#include "automation/ErrorRecord.h"

#include <functional>
#include <string>
#include <vector>

class RecordingHostWindows : public zel::IHostWindows, public zel::CApplicationWindows {
 public:
  std::vector<std::string> log;
  std::function<void(const std::string&)> sink;  // receives each line as well
  // Errors shown: number and source.
  std::vector<std::pair<std::int32_t, std::string>> errors;
  std::vector<std::string> descriptions;
  // The folder choice: cancelled, or the folder to answer (empty: keep the offered text).
  bool cancelDir = false;
  std::string answerDir;
  std::string offeredDir;
  std::vector<std::string> menuItems;  // "menu|caption|tag"
  bool snapInMenuEnabled = false;
  bool mainWindow = false;
  std::string failing;  // a service that raises error 9100 when asked

  void record(const std::string& line) {
    log.push_back(line);
    if (sink) sink(line);
    if (!failing.empty() && line.rfind(failing, 0) == 0)
      throw zel::ErrorRecord(9100, "Recorder", "Refused: " + line);
  }

  void LoadSplash() override { record("LoadSplash"); }
  void UnloadSplash() override { record("UnloadSplash"); }
  void ShowTip(std::int32_t n, zel::_Settings&) override { record("ShowTip " + std::to_string(n)); }
  void CreateMainWindow(zel::CApplication&) override {
    record("CreateMainWindow");
    mainWindow = true;
  }
  bool MainWindowExists() const override { return mainWindow; }
  void ShowMainWindow() override { record("ShowMainWindow"); }
  void UpdateStatus(std::int32_t n, const std::string& s, bool busy) override {
    record("UpdateStatus " + std::to_string(n) + " '" + s + "'" + (busy ? " busy" : ""));
  }
  void UpdateBatteryStatus() override { record("UpdateBatteryStatus"); }
  void AfterCameraInitialized() override { record("AfterCameraInitialized"); }
  void ShowExifData() override { record("ShowExifData"); }
  void ShowExposure() override { record("ShowExposure"); }
  void ShowRegionStats() override { record("ShowRegionStats"); }
  void ShowVideo() override { record("ShowVideo"); }
  void ShowNamingOptions() override { record("ShowNamingOptions"); }
  void StartMotionDetection() override { record("StartMotionDetection"); }
  void StopMotionDetection() override { record("StopMotionDetection"); }
  void CapturePic() override { record("CapturePic"); }
  void UpdatePreview(std::int32_t& size) override { record("UpdatePreview " + std::to_string(size)); }
  void SetUI(bool enable, bool) override { record(std::string("SetUI ") + (enable ? "on" : "off")); }
  void UpdateUIFromSnapIn() override { record("UpdateUIFromSnapIn"); }
  std::int32_t hWnd() override { return 4711; }
  std::int32_t hDC() override { return 815; }
  void AddMenuItem(const std::string& m, const std::string& c, const std::string& t) override {
    record("AddMenuItem " + m + "|" + c + "|" + t);
    menuItems.push_back(m + "|" + c + "|" + t);
  }
  std::int32_t SnapInMenuCount() override {
    std::int32_t n = 1;
    for (auto& i : menuItems) n += i.rfind("mnuSnapIns|", 0) == 0;
    return n;
  }
  void EnableSnapInMenu(bool enable) override {
    record(std::string("EnableSnapInMenu ") + (enable ? "on" : "off"));
    snapInMenuEnabled = enable;
  }
  void SaveMainWindowPosition(zel::_Settings&) override { record("SaveMainWindowPosition"); }
  void UnloadAllWindows() override { record("UnloadAllWindows"); }
  void ShowDownloadProgress(zel::CApplication&) override { record("ShowDownloadProgress"); }
  void UnloadDownloadProgress() override { record("UnloadDownloadProgress"); }
  bool SelectDir(const std::string& label, std::string& folder) override {
    record("SelectDir " + label);
    offeredDir = folder;
    if (!answerDir.empty()) folder = answerDir;
    return cancelDir;
  }
  void UnloadSelectDir() override { record("UnloadSelectDir"); }
  using zel::CApplicationWindows::DisplayError;
  void DisplayError(zel::CUserErr& err) override {
    errors.emplace_back(err.Number(), err.Source());
    descriptions.push_back(err.Description());
    record("DisplayError " + std::to_string(err.Number()));
  }
  // CApplicationWindows: no camera or model is chosen by a person here.
  std::string SelectCamera(const zel::Variant&) override {
    record("SelectCamera window");
    return {};
  }
};
