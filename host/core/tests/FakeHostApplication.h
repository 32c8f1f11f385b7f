#pragma once
// A recording stand-in for the application object: counts captures (each saving a real
// small picture file into its folder unless told to fail or to save nothing), records
// settings, events, snap-in events and shown errors.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "IHostApplication.h"

class FakeHostApplication : public IHostApplication {
 public:
  std::string CapturePic(std::int32_t quality) override {
    log.push_back("CapturePic");
    qualities.push_back(quality);
    if (onCapture) onCapture();
    if (failCapture) throw zel::ErrorRecord(2101, "CApplication.CapturePic!FWK_Camera3.Capture", "No camera");
    ++captures;
    if (saveNothing) return folder() + "/";
    std::string path = folder() + "/pic" + std::to_string(captures) + ".jpg";
    QFile f(QString::fromStdString(path));
    f.open(QIODevice::WriteOnly);
    f.write("\xFF\xD8 picture " + QByteArray::number(captures) + " \xFF\xD9");
    return path;
  }
  std::int32_t CaptureQuality() override { return quality; }
  std::string CameraID() override { return cameraId; }
  void ApplyCameraSetting(const std::string& word, std::int32_t value) override {
    settings.emplace_back(word, value);
  }
  void SetExposureProps(std::int32_t& mode, double& aperture, double& shutter) override {
    exposures.push_back({double(mode), aperture, shutter});
  }
  void RaiseEvent(Event event) override {
    static const char* names[] = {"BeforeTimeLapseStarted", "AfterTimeLapseStopped",
                                  "BeforeTimelapseFired", "AfterTimelapseFired", "PublishDone"};
    log.push_back(names[static_cast<int>(event)]);
    if (onEvent) onEvent(event);
  }
  void RaiseTimelapseError(std::int32_t number, const std::string& source,
                           const std::string& description) override {
    errors.emplace_back(number, source, description);
    log.push_back("TimelapseError");
  }
  void RaisePublishProgress(const std::string& message) override { progress.push_back(message); }
  void FireSnapInEvent(FWKCam2::SnapInEvents event, const std::vector<std::string>& args) override {
    snapIns.emplace_back(event, args);
  }
  void DoEvents() override { ++doEvents; }
  void DisplayError(const zel::ErrorRecord& error) override { shown.push_back(error); }

  // The folder the pictures are saved into: its own temporary folder, unless the test names one
  // (one that other users can reach, for a test run as another user).
  std::string folder() const { return capturesFolder.empty() ? dir.path().toStdString() : capturesFolder; }
  int count(const std::string& entry) const {
    int n = 0;
    for (const auto& e : log) n += e == entry;
    return n;
  }

  QTemporaryDir dir;
  std::string capturesFolder;
  std::string cameraId = "MAC_Gorwin";
  std::int32_t quality = 3;
  bool failCapture = false;
  bool saveNothing = false;
  std::function<void()> onCapture;
  std::function<void(Event)> onEvent;

  int captures = 0;
  int doEvents = 0;
  std::vector<std::int32_t> qualities;
  std::vector<std::string> log;
  std::vector<std::pair<std::string, std::int32_t>> settings;
  std::vector<std::vector<double>> exposures;
  std::vector<std::tuple<std::int32_t, std::string, std::string>> errors;
  std::vector<std::string> progress;
  std::vector<std::pair<FWKCam2::SnapInEvents, std::vector<std::string>>> snapIns;
  std::vector<zel::ErrorRecord> shown;
};
