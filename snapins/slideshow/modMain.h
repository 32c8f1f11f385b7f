#pragma once
// Slidora's main module: the program-wide settings, error and utility objects that every
// window of the process shares, the start-up and the end.
//
// The settings are the eleven values of SOFTWARE\Vellmar\SLIDORA\1.0 under
// HKEY_LOCAL_MACHINE, each made sure of with its default at start and written to the
// registry at the next save. Started as a program, Main opens the slide-show window;
// started to serve the snap-in class (automation) it opens none.
#include <cstdint>
#include <string>

#include "CMiscUtils.h"
#include "CUserErr.h"
#include "automation/ComPtr.h"
#include "settings/_Settings.h"

class frmMain;

namespace slidora {

constexpr const char* kSettingsKey = "SOFTWARE\\Vellmar\\SLIDORA\\1.0";
constexpr const char* kPositionDefault = "1000,1000,6000,5000";
constexpr const char* kEditorDefault = "xdg-open";
constexpr const char* kStyleSheet = "ZELss.xsl";        // beside the program
constexpr const char* kStyleSheetCopy = "ZELSS.xsl";    // in the folder, as the playlist names it
constexpr const char* kPlaylist = "ZELss.xml";

enum StartMode { Standalone, Automation };

class modMain {
 public:
  // programFile: the running program's file, which carries the string table; its folder
  // holds the style sheet.
  explicit modMain(std::string programFile);
  ~modMain();
  modMain(const modMain&) = delete;
  modMain& operator=(const modMain&) = delete;

  // The start-up. True when a window was opened (standalone) or the process serves the
  // snap-in class, so the program runs on; false after a start-up error, which was shown.
  bool Main(StartMode mode = Standalone);
  void InitSettings();

  zel::CUserErr& err() { return g_oErr; }
  zel::CMiscUtils& misc() { return g_oMisc; }
  zel::ComPtr<zel::_Settings>& settings() { return g_oSettings; }
  const std::string& programFile() const { return programFile_; }
  // The program's folder, ending with "/".
  std::string programFolder() const;
  StartMode startMode() const { return mode_; }
  frmMain* mainWindow() const { return g_frmMain; }
  std::int32_t& snapinCount() { return g_nSnapinCount; }
  bool endedByError() const { return endedByError_; }

  // A setting's value; Boolean() takes a number (non-zero True) or "True"/"False".
  zel::Variant setting(const std::string& name);
  bool settingBool(const std::string& name);
  void setSetting(const std::string& name, const zel::Variant& value);

 private:
  std::string programFile_;
  StartMode mode_ = Standalone;
  zel::CUserErr g_oErr;
  zel::CMiscUtils g_oMisc;
  zel::ComPtr<zel::_Settings> g_oSettings;
  frmMain* g_frmMain = nullptr;
  std::int32_t g_nSnapinCount = 0;
  bool endedByError_ = false;
};

// The user's pictures folder, ending with "/" (the default of "Folder").
std::string picturesFolder();

}  // namespace slidora
