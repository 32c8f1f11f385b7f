/*
 * Builds the list of configuration keys with their defaults and uses that same list to recognise a
 * window rectangle that is still at its default. Table makes a fresh list at each call and keeps
 * no state, so callers may change their copy freely.
 */
#include "ConfigurationKeys.h"

#include "automation/AutomationDate.h"

namespace zel {

std::vector<ConfigurationKeys::Key> ConfigurationKeys::Table(double now) {
  // The two helpers fix the type of each default: n makes a number, t makes text. Choosing the
  // other one changes how the value is stored.
  auto n = [](int v) { return Variant(v); };
  auto t = [](const char* v) { return Variant(v); };
  const std::string start = AutomationDate::formatDateTime(now);
  // Automation dates count in days, so 1.0 / 24.0 is one hour: a now of noon gives 13:00 on the
  // same day, and 23:30 runs over into the next day.
  const std::string stop = AutomationDate::formatDateTime(now + 1.0 / 24.0);
  return {
      {"AutoCreateDir", n(0)},
      {"AutoUpdatePreview", n(1)},
      {"CameraID", t("")},
      {"CameraType", t("")},
      {"CaptureQuality", n(1)},
      {"CommPort", n(0)},
      {"CommSpeed", n(0)},
      {"DeleteAfterCapture", n(0)},
      {"DeleteAfterDownload", n(0)},
      {"DeleteAfterUpload", n(0)},
      {"DeviceIndex", n(0)},
      {"DisplayAfterCapture", n(1)},
      {"DisplayAfterDownload", n(0)},
      {"DownloadAfterCapture", n(1)},
      {"DownloadTargetDir", t("$(MyPicturesPath)/")},
      {"ExternalShutterEnabled", n(0)},
      {"FilePrefix", t("\"ZELFW\"000000")},
      {"FTPPassword", t("")},
      {"FTPProxyServer", t("")},
      {"FTPTargetFile", t("webcam.jpg")},
      {"FTPTargetFolder", t("www/images")},
      {"FTPTargetIP", t("ftp.example.org")},
      {"FTPTargetPort", n(21)},
      {"FTPUsername", t("")},
      {"GenerateFileNames", n(0)},
      {"GenerateUniquePrefix", n(0)},
      {"IncludeCaptureTime", n(0)},
      {"PreviewQuality", n(1)},
      {"TargetURL", t("")},
      {"TimelapseInterval", n(300)},
      {"TimelapseFlags", n(0)},
      {"TimelapsePeriodStart", t("00:00")},
      {"TimelapsePeriodStop", t("23:59")},
      {"TimelapseStartTime", Variant(start)},
      {"TimelapseStopAfterPhotos", n(0)},
      {"TimelapseStopTime", Variant(stop)},
      {"WorkDir", t("$(TempPath)/")},
      {"ZoomMin", n(0)},
      {"ZoomMax", n(20000)},
      {"frmExposure", t("1000,1000,6060,4680")},
      {"frmNameOptions", t("1000,1000,6060,4680")},
      {"frmMain", t("1000,1000,5000,5000")},
      {"frmSavedSettings", t("1000,1000,5000,5000")},
      {"frmVideo", t("1000,1000,5000,5000")},
      {"frmLCDVideo", t("1000,1000,3000,3000")},
      {"frmRegionStats", t("1000,1000,3615,5445")},
      {"frmExifData", t("1000,1000,5300,7100")},
      {"frmExifData_lv", t("2000")},
      {"EditorPath", t("")},
      {"MotionMonitor", n(1)},
      {"MotionDetectFPS", n(3)},
      {"MotionDetectColorThreshold", n(10)},
      {"MotionDetectMotionThreshold", n(25)},
      {"DetectionRegionFile", t("$(AppPath)/motion.rgn")},
      {"TrackRegionStats", n(0)},
      {"MotionDwell", n(2)},
      {"DetectionAlgorythm", n(2)},
      {"AdaptiveReferenceFrames", n(10)},
      {"EnableLCDVideo", n(0)},
      {"LCDVideoUpdateInterval", n(500)},
      {"WindowStates", n(0)},
      {"LCDVideoZoom", n(100)},
      {"EnabledSnapIns", t(",FindKor")},
      {"LogFilePath", t("")},
      {"StartingFileNumber", n(0)},
      {"ShowTips", n(16384)},
  };
}

bool ConfigurationKeys::IsWindowDefault(const std::string& name, const std::string& value) {
  // Names without the prefix are turned away before the table is built.
  if (name.rfind("frm", 0) != 0) return false;
  // Passing 0 as the time is enough here, because it affects only the two Timelapse dates, which
  // never get past the prefix test. The comparison is on exact text, and the comma test keeps out
  // frmExifData_lv, whose default is the single number 2000: "frmMain" with "1000,1000,5000,5000"
  // gives true, "frmExifData_lv" with "2000" gives false.
  for (const Key& key : Table(0))
    if (key.name == name) return key.value.toString() == value && value.find(',') != std::string::npos;
  return false;
}

}  // namespace zel
