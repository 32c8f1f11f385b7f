#pragma once
// korreg's main module: the program's two settings collections (its own window position
// under the machine key, and the current user's supported-camera list "Type_S"), its error
// and utility objects, start-up and shut-down.
#include <memory>
#include <string>

#include "CMiscUtils.h"
#include "CUserErr.h"
#include "automation/ComPtr.h"
#include "settings/_Settings.h"

class frmMain;

namespace korreg {

constexpr const char* kSettingsKey = "SOFTWARE\\Vellmar\\KorRegTool\\1.0\\";
constexpr const char* kSupportedCameraKey = "SOFTWARE\\Korvath\\Yarv\\SupportedCamera";
constexpr const char* kPositionDefault = "1000,1000,4740,2250";

class modMain {
 public:
  // programFile: the running program's file, which carries the string table.
  explicit modMain(std::string programFile);
  ~modMain();

  // The start-up: settings, error and utility objects, the list, then the main window shown
  // without waiting. False when it failed (the error was shown; no window is open).
  bool Main();
  void InitSettings();
  // Saves the program's settings and releases them (the list is not saved here).
  void Shutdown();

  zel::CUserErr& err() { return err_; }
  zel::CMiscUtils& utils() { return utils_; }
  zel::ComPtr<zel::_Settings>& oSettings() { return oSettings_; }
  zel::ComPtr<zel::_Settings>& oSupportedCamera() { return oSupportedCamera_; }
  frmMain* mainWindow() const { return window_; }

 private:
  std::string programFile_;
  zel::CUserErr err_;
  zel::CMiscUtils utils_;
  zel::ComPtr<zel::_Settings> oSettings_;
  zel::ComPtr<zel::_Settings> oSupportedCamera_;
  frmMain* window_ = nullptr;
};

// Makes sure a value exists: asks for the item with its default and writes its value back.
void ensureSetting(zel::_Settings& settings, const std::string& name, const zel::Variant& def);

}  // namespace korreg
