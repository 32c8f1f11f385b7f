#pragma once
// The main window's seam to the video window: a window that lists the video capture
// devices, shows live video of one and watches its detection regions for motion. The main
// window creates one through a factory: once hidden at load to read the device list, and
// again when the user opens the video window. Without a factory no device is found, so the
// video button and the Motion Detection menu stay off.
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zel {

// What the video window reports to the main window.
struct VideoWindowEvents {
  std::function<void(const std::string& region, double changed, double total)> MotionDetected;
  std::function<void(const std::string& region, double changed, double total)> AfterMotionCheck;
  std::function<void(bool)> MotionMonitorChanged;
  std::function<void(std::int16_t& keyAscii)> OnKeyPress;
  std::function<void()> Unloaded;
};

class IVideoWindow {
 public:
  virtual ~IVideoWindow() = default;
  // The window itself (position, show, close).
  virtual QWidget* window() = 0;
  // The capture devices, each followed by "|"; empty when there is none.
  virtual std::string DeviceList() = 0;
  virtual void DeviceIndex(std::int16_t index) = 0;
  virtual void StartVideo() = 0;
  virtual void RestartVideo() = 0;
  virtual void ShowRegions() = 0;
  // Switches detection; the caller records the new state (MotionMonitorChanged reports only
  // the switches the video control makes by itself).
  virtual void MotionMonitor(bool on) = 0;
  virtual void ApplySettings() = 0;
  // Closes the window (it raises Unloaded, whose handler may release this object).
  virtual void Unload() = 0;
};

using VideoWindowFactory = std::function<std::unique_ptr<IVideoWindow>(VideoWindowEvents events)>;

}  // namespace zel
