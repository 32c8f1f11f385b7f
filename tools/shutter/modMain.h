#pragma once
// trigwell's main module: the program's settings, its error and utility objects, the
// start-up ("/C" trips once and ends; anything else opens the main window), the trip and
// the shut-down.
//
// A trip leaves the shutter command in the per-user command slot, under the slot's named
// mutex (the host reads it under the same mutex), then signals "ZELFramewickShutter"
// through a new event manager created by ProgID: AddEvent, SignalEvent, RemoveEvent.
#include <string>

#include "CMiscUtils.h"
#include "CUserErr.h"
#include "automation/ComPtr.h"
#include "settings/_Settings.h"

class frmMain;

namespace trigwell {

constexpr const char* kSettingsKey = "SOFTWARE\\Vellmar\\Trigwell\\1.0\\";
constexpr const char* kPositionDefault = "1000,1000,2685,1530";
constexpr std::int16_t kIntervalDefault = 60;
constexpr const char* kShutterCommand = "ZELFRAMEWICKCOMMAND;MAC_Gorwin:FLASH:1;Marvik:FLASH:2";
constexpr const char* kShutterEvent = "ZELFramewickShutter";
constexpr const char* kEventManagerProgId = "ZELSignalhub.EventHandler";
constexpr const char* kTimerProgId = "ZELTicker1.ZELTicker";
// How long a trip waits for the command slot's mutex (ms of the clock).
constexpr std::int64_t kSlotWaitMs = 1000;
constexpr std::int32_t kErrInvalidInterval = 1000;
constexpr std::int32_t kErrSlotBusy = 1001;

class modMain {
 public:
  // programFile: the running program's file, which carries the string table.
  explicit modMain(std::string programFile);
  ~modMain();

  // The start-up with the program's argument text. True when the main window was opened
  // (it runs the program from then on); false when the program ends now (after "/C", or
  // after a start-up error, which was shown).
  bool Main(const std::string& commandLine);
  void InitSettings();
  void TripShutter();
  void Shutdown();

  zel::CUserErr& err() { return err_; }
  zel::CMiscUtils& utils() { return utils_; }
  zel::ComPtr<zel::_Settings>& oSettings() { return oSettings_; }
  const std::string& programFile() const { return programFile_; }
  frmMain* mainWindow() const { return window_; }
  bool endedByError() const { return endedByError_; }

 private:
  std::string programFile_;
  zel::CUserErr err_;
  zel::CMiscUtils utils_;
  zel::ComPtr<zel::_Settings> oSettings_;
  frmMain* window_ = nullptr;
  bool endedByError_ = false;
};

}  // namespace trigwell
