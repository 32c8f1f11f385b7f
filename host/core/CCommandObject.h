#pragma once
// The host's command object, handed to every snap-in as FWK_Command: it leads back into the
// application object, the main window and the current configuration. Every member but the
// window handles and FWKCamera passes an error on with "CCommandObject.FWK_Command_<member>!"
// in front of its source.

#include "FWK_Command.h"
#include "com/ComObject.h"

namespace zel {

class modMain;

class CCommandObject : public ComObject<CCommandObject, FWKCam2::FWK_Command> {
 public:
  explicit CCommandObject(modMain& host) : host_(host) {}
  static ComPtr<CCommandObject> create(modMain& host) {
    return ComPtr<CCommandObject>::adopt(new CCommandObject(host));
  }

  void Capture() override;
  Variant GetCameraSetting(FWKCam2::FWKCameraSettings& fSetting) override;
  void SetCameraSetting(FWKCam2::FWKCameraSettings& fSetting, Variant& vValue) override;
  ComPtr<IDispatch> GetConfig() override;
  void StartMotionDetection() override;
  void StopMotionDetection() override;
  void StartTimelapse(std::int32_t& nIntervalMilliseconds, Date& nStartTime, Date& nStopTime) override;
  void StopTimelapse() override;
  // With a resolution: stores it as PreviewQuality and applies it to this preview too.
  void UpdatePreview(FWKCam2::FWKPreviewTypes& fPreviewType, Variant& nResolution) override;
  std::int32_t get_hWnd() override;
  std::int32_t get_hDC() override;
  ComPtr<FWKCam2::FWK_Camera3> get_FWKCamera() override;
  void ApplyConfigChanges() override;

 private:
  modMain& host_;
};

}  // namespace zel
