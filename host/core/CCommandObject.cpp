/*
 * Carries out the commands a snap-in gives the host by forwarding them to the main window, the
 * application object or the configuration, all reached through host_. Camera settings travel as a
 * setting number plus a Variant, and a switch picks the application member that reads or writes
 * that setting. Nothing is cached here, so a call works on whatever application object and
 * configuration the host holds at that moment. Capture, motion detection and previews go through
 * the window, while timelapses go straight to the application object.
 */
#include "CCommandObject.h"

#include "automation/ErrorRecord.h"
#include "automation/SafeArray.h"
#include "modMain.h"

namespace zel {

using namespace FWKCam2;

namespace {

// Raised on writing a setting that can only be read, such as the battery status.
constexpr std::int32_t kErrReadOnlySetting = 5500;
constexpr std::int32_t kErrInvalidSetting = 5501;

// decltype(auto) hands back exactly what passOn returns, so one helper serves both the members
// that give a value and those that give nothing.
template <class F>
decltype(auto) member(const char* name, F&& f) {
  return ErrorRecord::passOn(std::string("CCommandObject.FWK_Command_") + name, std::forward<F>(f));
}

}  // namespace

// 5500 and 5501 carry their formatted texts: the error object formats blank descriptions
// only inside the host's message range 1000 to 1999.
[[noreturn]] static void settingError(modMain& host, std::int32_t number, std::int32_t setting) {
  // The message takes its data as an array, so the single setting number is wrapped in a
  // one-element one.
  Variant data(SafeArray::of(VT_VARIANT, {Variant(setting)}));
  throw ErrorRecord(number, "Framewick", host.Err().FormatMessage(number, data));
}

void CCommandObject::Capture() {
  member("Capture", [&] { host_.Windows().CapturePic(); });
}

// Reads are allowed for the settings that SetCameraSetting refuses as read-only. The application
// object is tested first, so without one even an unknown setting number gives the object-not-set
// error, not 5501.
Variant CCommandObject::GetCameraSetting(FWKCameraSettings& fSetting) {
  return member("GetCameraSetting", [&]() -> Variant {
    if (!host_.oApplication) throw ErrorRecord::objectNotSet();
    CApplication& a = *host_.oApplication;
    switch (static_cast<std::int32_t>(fSetting)) {
      case fwksBatteryStatus: return Variant(a.BatteryStatus());
      case fwksBias: return Variant(a.Bias());
      case fwksBurstMaxPics: return Variant(a.BurstMaxPics());
      case fwksCameraID: return Variant(a.CameraID());
      case fwksCameraName:
        // The name comes from the camera object itself, which needs its own test: the application
        // object can exist while oFWK is empty.
        if (!a.oFWK) throw ErrorRecord::objectNotSet();
        return Variant(a.oFWK->get_CameraName());
      case fwksCameraStatus: return Variant(a.CameraStatus());
      // Wrapped as a date, so that the caller gets a date value and not a bare number of days.
      case fwksCameraTime: return Variant::date(a.CameraTime().days);
      case fwksCameraTimeout: return Variant(a.CameraTimeout());
      case fwksCameraTimeoutHost: return Variant(a.CameraTimeoutHost());
      case fwksCameraTimeoutLCD: return Variant(a.CameraTimeoutLCD());
      case fwksCameraType: return Variant(a.CameraType);
      case fwksCaptureMode: return Variant(static_cast<std::int32_t>(a.CaptureMode()));
      case fwksExternalFlashMode: return Variant(a.ExternalFlashMode());
      case fwksFlashMode: return Variant(a.FlashMode());
      case fwksFocalLength: return Variant(a.FocalLength());
      case fwksFocusMode: return Variant(static_cast<std::int32_t>(a.FocusMode()));
      case fwksISO: return Variant(a.ISO());
      case fwksLCDBrightness: return Variant(a.LCDBrightness());
      case fwksLCDState: return Variant(static_cast<std::int32_t>(a.LCDState()));
      case fwksMeteringMode: return Variant(a.MeteringMode());
      case fwksNumberOfPics: return Variant(a.NumberOfPics());
      case fwksRemainingPics: return Variant(a.RemainingPics());
      case fwksWhiteBalance: return Variant(a.WhiteBalance());
      case fwksZoom: return Variant(a.Zoom());
      default: settingError(host_, kErrInvalidSetting, fSetting);
    }
  });
}

// Locks the controls, converts the value to the type the setting needs, applies it, then unlocks
// the controls and refreshes them.
void CCommandObject::SetCameraSetting(FWKCameraSettings& fSetting, Variant& vValue) {
  member("SetCameraSetting", [&] {
    IHostWindows& w = host_.Windows();
    w.SetUI(false, true);
    try {
      const std::int32_t n = fSetting;
      // Tested before the application object, so -1 or 24 gives 5501 even when there is none. The
      // switch below has no default and relies on this range: a new setting above 23 needs a wider
      // limit here as well as its own case.
      if (n < 0 || n > 23) settingError(host_, kErrInvalidSetting, n);
      if (!host_.oApplication) throw ErrorRecord::objectNotSet();
      CApplication& a = *host_.oApplication;
      // Conversion waits until a case calls this. A camera ID given as text is therefore never
      // forced into a number, and a read-only setting is refused without looking at the value.
      auto i4 = [&] { return vValue.toI4(); };
      switch (n) {
        case fwksBatteryStatus:
        case fwksCameraName:
        case fwksCameraStatus:
        case fwksCameraType:
        case fwksNumberOfPics:
        case fwksRemainingPics:
          // settingError never returns, so control can't fall through into the bias case.
          settingError(host_, kErrReadOnlySetting, n);
        case fwksBias: a.Bias(i4()); break;
        case fwksBurstMaxPics: a.BurstMaxPics(i4()); break;
        case fwksCameraID: a.CameraID(vValue.toString()); break;
        case fwksCameraTime: a.CameraTime(Date{vValue.toDate()}); break;
        case fwksCameraTimeout: a.CameraTimeout(i4()); break;
        case fwksCameraTimeoutHost: a.CameraTimeoutHost(i4()); break;
        case fwksCameraTimeoutLCD: a.CameraTimeoutLCD(i4()); break;
        case fwksCaptureMode: a.CaptureMode(static_cast<FWK_CaptureMode3>(i4())); break;
        case fwksExternalFlashMode: a.ExternalFlashMode(i4()); break;
        case fwksFlashMode: a.FlashMode(i4()); break;
        case fwksFocalLength: a.FocalLength(i4()); break;
        case fwksFocusMode: a.FocusMode(static_cast<FWK_FocusMode3>(i4())); break;
        case fwksISO: a.ISO(i4()); break;
        case fwksLCDBrightness: a.LCDBrightness(i4()); break;
        case fwksLCDState: a.LCDState(static_cast<FWK_LCDMode3>(i4())); break;
        case fwksMeteringMode: a.MeteringMode(i4()); break;
        case fwksWhiteBalance: a.WhiteBalance(vValue.toDouble()); break;
        case fwksZoom: a.Zoom(i4()); break;
      }
    } catch (const ErrorRecord&) {
      // The controls come back whatever happened.
      w.SetUI(true, true);
      // Rethrown so that member can still put this method's name in front of the source.
      throw;
    }
    w.SetUI(true, true);
    // Reached only after a successful change; a failed one unlocks the controls without this
    // refresh.
    w.UpdateUIFromSnapIn();
  });
}

ComPtr<IDispatch> CCommandObject::GetConfig() {
  return member("GetConfig", [&] { return ComPtr<IDispatch>(host_.oConfig.get()); });
}

void CCommandObject::StartMotionDetection() {
  member("StartMotionDetection", [&] { host_.Windows().StartMotionDetection(); });
}

void CCommandObject::StopMotionDetection() {
  member("StopMotionDetection", [&] { host_.Windows().StopMotionDetection(); });
}

void CCommandObject::StartTimelapse(std::int32_t&, Date&, Date&) {
  // The host's own timelapse settings hold; the arguments are not used.
  member("StartTimelapse", [&] {
    if (!host_.oApplication) throw ErrorRecord::objectNotSet();
    host_.oApplication->StartTimeLapse();
  });
}

// Like StartTimelapse, raises the object-not-set error when the host has no application object.
void CCommandObject::StopTimelapse() {
  member("StopTimelapse", [&] {
    if (!host_.oApplication) throw ErrorRecord::objectNotSet();
    host_.oApplication->StopTimeLapse();
  });
}

void CCommandObject::UpdatePreview(FWKPreviewTypes& fPreviewType, Variant& nResolution) {
  member("UpdatePreview", [&] {
    // Without a resolution the stored PreviewQuality stays as it is and no configuration is
    // needed.
    if (!nResolution.isMissing()) {
      if (!host_.oConfig) throw ErrorRecord::objectNotSet();
      // Converted before anything is stored, so a value that isn't a number changes neither the
      // configuration nor the application object.
      std::int32_t resolution = nResolution.toI4();
      host_.oConfig->get_Item(Variant("PreviewQuality"))->put_Value(Variant(resolution));
      // The preview asked for now is taken at that resolution.
      if (host_.oApplication) host_.oApplication->PreviewQuality = resolution;
    }
    // A local copy goes to the window, so the caller's fPreviewType can't be changed through it.
    std::int32_t size = fPreviewType;
    host_.Windows().UpdatePreview(size);
  });
}

std::int32_t CCommandObject::get_hWnd() { return host_.Windows().hWnd(); }

std::int32_t CCommandObject::get_hDC() { return host_.Windows().hDC(); }

// Gives an empty pointer, not an error, when there is no application object, so callers must test
// the result.
ComPtr<FWK_Camera3> CCommandObject::get_FWKCamera() {
  return host_.oApplication ? host_.oApplication->oFWK : ComPtr<FWK_Camera3>();
}

// The application object is set up again first; if that raises an error, the controls are neither
// enabled nor refreshed.
void CCommandObject::ApplyConfigChanges() {
  member("ApplyConfigChanges", [&] {
    host_.InitAppObject();
    host_.Windows().SetUI(true, true);
    host_.Windows().UpdateUIFromSnapIn();
  });
}

}  // namespace zel
