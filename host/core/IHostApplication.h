#pragma once
// What the timelapse engine and the external-shutter channel need of the host's application
// object: take one picture, apply a camera setting, report to the main window through the
// application's events, fire snap-in events, let pending window messages through and show an
// error. CApplication implements it; tests put a recording stand-in behind it.

#include <cstdint>
#include <string>
#include <vector>

#include "FWKCam2Enums.h"
#include "automation/ErrorRecord.h"

class IHostApplication {
 public:
  // The application's events without arguments that these parts raise.
  enum class Event {
    BeforeTimeLapseStarted,
    AfterTimeLapseStopped,
    BeforeTimelapseFired,
    AfterTimelapseFired,
    PublishDone
  };

  virtual ~IHostApplication() = default;

  // CApplication.CapturePic: the full path of the saved picture (the picture folder when
  // nothing was downloaded). Throws ErrorRecord.
  virtual std::string CapturePic(std::int32_t quality) = 0;
  // CApplication.CaptureQuality: the resolution index for every picture.
  virtual std::int32_t CaptureQuality() = 0;
  // The camera module's ID (FWK_Camera3.CameraID).
  virtual std::string CameraID() = 0;
  // Applies one setting word of the external shutter's command (upper case: FLASH, BIAS,
  // BURSTMAXPICS, CAPTUREMODE, EXTERNALFLASHMODE, FLASHMODE, FOCALLENGTH, FOCUSMODE, ISO,
  // LCDBRIGHTNESS, LCDSTATE, METERINGMODE, WHITEBALANCE, ZOOM). FLASH goes to the camera
  // module's FlashMode directly, the others to the CApplication property of that name.
  virtual void ApplyCameraSetting(const std::string& word, std::int32_t value) = 0;
  // CApplication.SetExposureProps: the values go to the camera module by reference.
  virtual void SetExposureProps(std::int32_t& mode, double& aperture, double& shutter) = 0;

  virtual void RaiseEvent(Event event) = 0;
  virtual void RaiseTimelapseError(std::int32_t number, const std::string& source,
                                   const std::string& description) = 0;
  virtual void RaisePublishProgress(const std::string& message) = 0;
  // The snap-in fan-out.
  virtual void FireSnapInEvent(FWKCam2::SnapInEvents event,
                               const std::vector<std::string>& args) = 0;
  // Lets pending window messages through once.
  virtual void DoEvents() = 0;
  // Shows an error in the error dialog (CUserErr.DisplayError).
  virtual void DisplayError(const zel::ErrorRecord& error) = 0;
};
