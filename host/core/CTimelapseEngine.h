#pragma once
// The timelapse engine of the application object: a picture every TimelapseInterval
// seconds, only after the start date and time and inside a daily window, optionally
// published as a webcam picture (FTP upload or a copy into a local folder), ending after a
// number of pictures or at a stop time. CApplication holds one and forwards its members,
// StartTimeLapse and StopTimeLapse; pictures are taken through IHostApplication::CapturePic.
// The series' timer is an object of the outside timer component (ProgID
// "ZELTicker1.ZELTicker"), called late-bound, its Timer event taken through a sink. All
// waits and times follow the injectable clock: the timer is created on it.

#include <QObject>
#include <cstdint>
#include <memory>
#include <string>

#include "ComponentObject.h"
#include "automation/Clock.h"

class CFTPServer;
class IHostApplication;
namespace zel {
class CUserErr;
class ErrorRecord;
}  // namespace zel

class CTimelapseEngine : public QObject {
  Q_OBJECT

 public:
  // TimelapseFlags bits.
  static constexpr std::int32_t kStopAtTime = 1;
  static constexpr std::int32_t kStopAfterPhotos = 2;
  static constexpr std::int32_t kLocalWebcam = 4;
  static constexpr std::int32_t kWebcam = 0x4000;
  static constexpr std::int32_t kRunning = 0x8000;

  CTimelapseEngine(IHostApplication& app, zel::CUserErr& err,
                   zel::Clock& clock = zel::Clock::current(), QObject* parent = nullptr);
  ~CTimelapseEngine() override;

  // Settings, copied from the configuration by the host (dates are automation dates).
  std::int32_t TimelapseFlags = 0;
  std::int32_t TimelapseInterval = 60;  // seconds
  double TimelapseStartTime = 0;
  double TimelapseStopTime = 0;
  double TimelapsePeriodStart = 0;  // only hour and minute count
  double TimelapsePeriodStop = 0;
  std::int32_t TimelapseStopAfterPhotos = 0;
  bool IncludeCaptureTime = false;
  bool DeleteAfterUpload = false;
  bool Abort = false;
  std::string FTPTargetFile;
  std::string FTPTargetFolder;
  std::string FTPTargetIP;
  std::int32_t FTPTargetPort = 21;
  std::string FTPUsername;
  std::string FTPPassword;
  std::string FTPProxyServer;

  // Pictures taken since the last start (a failed capture does not count).
  std::int32_t TimelapsePhotosTaken() const { return photosTaken_; }

  // Starts a series and runs its first tick before returning. Errors are passed on with
  // "CApplication.StartTimeLapse!" in front of the source.
  void StartTimeLapse();
  // Ends a series (also when none runs). Errors are passed on with
  // "CApplication.StopTimeLapse!" in front of the source.
  void StopTimeLapse();
  // One tick (the handler of the timer's Timer event). Never passes an error on: each
  // failing step is reported through TimelapseError and the tick goes on.
  void oTimelapseTimer_Timer();

  // The ProgID of the series' timer.
  static constexpr const char* kTimerProgId = "ZELTicker1.ZELTicker";

  // The series' objects while a series runs (nullptr otherwise).
  zel::IDispatch* oTimelapseTimer() const { return timer_.object().get(); }
  CFTPServer* oFTP() const { return ftp_.get(); }

 private:
  void report(const zel::ErrorRecord& e);
  template <class F>
  void step(F&& f);
  bool shotAllowed() const;
  // Silent: a failure only means the picture was not published.
  bool copyToLocalWebcam(const std::string& picture);

  IHostApplication& app_;
  zel::CUserErr& err_;
  zel::Clock& clock_;
  ComponentObject timer_;
  std::unique_ptr<CFTPServer> ftp_;
  std::string seriesTargetFile_;
  std::int32_t photosTaken_ = 0;
  bool inTick_ = false;
};
