#pragma once
// The external-shutter channel of the application object: another program of the same user
// leaves a command text in the per-user command slot and signals the named event
// "ZELFramewickShutter"; while the channel is on, the host then reads the text (under the
// named mutex "ZELClipboardMutex", waiting at most 100 ms), applies the settings addressed
// to its camera and takes one picture.
//
// The event manager (ProgID "ZELSignalhub.EventHandler") and the lock object, whose named
// mutex and waits are used, are objects of outside components, created by ProgID and called
// late-bound; EventSignaled comes through a sink. The lock object and the DELAYBEFORE waits
// follow the injectable clock: they are created on it.
//
// Command text: "ZELFRAMEWICKCOMMAND" then ";"-separated entries "<camera ID>:<WORD>:<value>"
// (EXPOSURE takes mode, aperture and shutter time); header, IDs and words compared ignoring
// case; entries for other cameras skipped; unknown words ignored. Any error ends the handler
// in the error dialog, and then no picture is taken.

#include <QObject>
#include <cstdint>
#include <memory>
#include <string>

#include "ComponentObject.h"
#include "automation/Clock.h"

class IHostApplication;
namespace zel {
class CUserErr;
}

class CShutterChannel : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kShutterEvent = "ZELFramewickShutter";
  static constexpr const char* kCommandEvent = "ZELFramewickCommand";
  static constexpr const char* kMutex = "ZELClipboardMutex";
  static constexpr const char* kHeader = "ZELFRAMEWICKCOMMAND";
  static constexpr std::int32_t kMutexWaitMs = 100;
  static constexpr const char* kEventManagerProgId = "ZELSignalhub.EventHandler";
  static constexpr const char* kTimerProgId = "ZELTicker1.ZELTicker";

  CShutterChannel(IHostApplication& app, zel::CUserErr& err,
                  zel::Clock& clock = zel::Clock::current(), QObject* parent = nullptr);
  ~CShutterChannel() override;

  bool ExternalShutterEnabled() const { return enabled_; }
  // True: a fresh registration of both names with monitoring on (also when already on);
  // False: monitoring off and both names unregistered. Errors are passed on with
  // "CApplication.ExternalShutterEnabled(Set)!" in front; the stored value then stays.
  void setExternalShutterEnabled(bool on);

  // Handler of the event manager's EventSignaled. Never passes an error on: errors go to
  // the error dialog (IHostApplication::DisplayError).
  void oSignalhub_EventSignaled(const std::string& sEventName);

 private:
  void handle();

  IHostApplication& app_;
  zel::CUserErr& err_;
  zel::Clock& clock_;
  bool enabled_ = false;
  ComponentObject signalhub_;
  ComponentObject lock_;
  bool busy_ = false;
  int pending_ = 0;
};
