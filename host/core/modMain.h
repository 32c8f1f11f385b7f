#pragma once
// The host program's start-up and shared state: the main settings, the current
// configuration, the one application object, the snap-in host, the error and utility
// objects. Main builds them in a fixed order, reads the command line and takes one of two
// roads: the interactive one, after which the main window runs the program, or the
// download-all road (/D), which downloads every picture into a chosen folder and ends.
//
// The configuration's name becomes a registry key name only: it is checked before any key
// is opened, and no name ever becomes a file path.

#include "CApplication.h"
#include "CMiscUtils.h"
#include "CUserErr.h"
#include "IHostWindows.h"
#include "SnapInHost.h"
#include "automation/ComPtr.h"
#include "settings/Settings.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zel {

// The date folder of a download with "AutoCreateDir": English month abbreviation, day and
// year, "Dec-05-2003" for 5 December 2003 (no separator at the end). The download-all road
// and the main window's download both use it, so they pick the same folder.
std::string DownloadDateFolder(double date);

class modMain {
 public:
  // The main settings key under HKEY_LOCAL_MACHINE.
  static constexpr const char* kMainKey = "SOFTWARE\\Vellmar\\Framewick\\1.5";

  // What the command line asks for.
  struct Switches {
    bool timelapse = false;
    bool motion = false;
    bool downloadAll = false;
    std::string configuration;  // kept as it was when no /C is given
  };

  // windows: the program's windows (or a recorder); programFile: the host's own file, whose
  // string table gives the texts and whose folder is $(AppPath).
  modMain(IHostWindows& windows, std::string programFile);
  ~modMain();
  modMain(const modMain&) = delete;
  modMain& operator=(const modMain&) = delete;

  // Start-up. Returns true when the interactive road was taken (the main window now runs
  // the program), false when the program ends (download-all road, or start-up stopped).
  bool Main(const std::string& commandLine);

  // The command line: arguments split at single blanks, compared in upper case. Raises 1012
  // for a /C without a name (or with a name that cannot be a key name) and 1013 for two of
  // /T, /M, /D; what was read before the error stays in `switches`.
  void ParseCommandLine(const std::string& commandLine, Switches& switches);
  void CheckSwitches(const Switches& switches);

  void InitSettings();
  void InitConfig(const std::string& name, ComPtr<_Settings>& config);
  void InitAppObject();
  void InitAppFileNameSettings();
  void ApplyExposureSettings();

  // The interactive shut-down, when the main window unloads; every step's error is ignored.
  void Shutdown();

  // --- shared state ------------------------------------------------------------------------
  ComPtr<_Settings> oMainSettings;
  ComPtr<_Settings> oConfig;
  std::unique_ptr<CApplication> oApplication;
  SnapInHost& SnapIns() { return *snapIns_; }
  CUserErr& Err();
  CMiscUtils& Utils();
  IHostWindows& Windows() { return windows_; }
  const std::string& ProgramFile() const { return programFile_; }
  // The folder of the program file, for $(AppPath).
  std::string AppPath() const;
  const Switches& StartSwitches() const { return switches_; }
  // True while Main runs: the program is not closed before its start-up is over.
  bool Starting() const { return starting_; }

  // True when the last Main ended by an error: start-up stopped by one, or the download-all
  // road stopped by one. The program's exit code tells it.
  bool EndedByError() const { return endedByError_; }
  // The download-all road's result: the pictures saved and the folder they went into; -1
  // when no download began (none asked for, or the folder choice was cancelled).
  std::int32_t PicturesSaved() const { return picturesSaved_; }
  const std::string& SavedFolder() const { return savedFolder_; }
  // The pictures it passed over because another program took them or was using the camera.
  std::int32_t PicturesSkipped() const { return picturesSkipped_; }

  // Each shut-down step's name once it is done (for diagnostics and tests).
  std::function<void(const std::string&)> Trace;

 private:
  enum class Outcome { Done, Failed };
  // Runs one step of Main under Main's error handler.
  Outcome step(const std::function<void()>& f, bool fatal = false);
  void DownloadAll();
  void trace(const std::string& what);
  [[noreturn]] void raise(std::int32_t number, const std::string& source, const Variant& data);

  IHostWindows& windows_;
  std::string programFile_;
  std::unique_ptr<CUserErr> err_;
  std::unique_ptr<CMiscUtils> utils_;
  std::unique_ptr<SnapInHost> snapIns_;
  Switches switches_;
  bool starting_ = false;
  bool splashHeld_ = false;
  bool progressHeld_ = false;
  bool endedByError_ = false;
  bool errorTextsRead_ = false;  // the error object has read its texts (a box can say something)
  std::int32_t picturesSaved_ = -1;
  std::int32_t picturesSkipped_ = 0;
  std::string savedFolder_;
};

}  // namespace zel
