#pragma once
// The events of the host's application object. The main window (and the download progress
// window) implement what they handle; every event has an empty default. Delivery is
// synchronous: a handler runs before the raising member goes on.

#include <cstdint>
#include <string>

namespace zel {

class CApplicationEvents {
 public:
  virtual ~CApplicationEvents() = default;

  // Declared for the windows that handle them; nothing raises these three.
  virtual void CameraConnect() {}
  virtual void CameraDisconnect() {}
  virtual void CameraProgress(std::int32_t /*nPercent*/) {}

  virtual void AfterCameraInitialized() {}
  virtual void AfterCameraSelected() {}
  virtual void AfterCapturePic(const std::string& /*strName*/) {}
  virtual void AfterDeleteCameraPic() {}
  virtual void AfterDownloadPic(const std::string& /*strName*/) {}
  virtual void AfterGetPreviewPic() {}
  virtual void AfterTimelapseFired() {}
  virtual void AfterTimeLapseStopped() {}
  virtual void AfterWritePic(const std::string& /*strName*/) {}
  virtual void BeforeCapturePic() {}
  virtual void BeforeDeleteCameraPic(std::int32_t /*nPicNum*/) {}
  virtual void BeforeDownloadPic(std::int32_t /*lngPicNumber*/, std::int32_t /*lngTotalPics*/,
                                 const std::string& /*strName*/) {}
  virtual void BeforeGetPreviewPic() {}
  virtual void BeforeTimelapseFired() {}
  virtual void BeforeTimeLapseStarted() {}
  virtual void BeforeWritePic(const std::string& /*strName*/) {}
  // nNextNumber is the running number itself: a handler may change it.
  virtual void FileNumberChanged(std::int32_t& /*nNextNumber*/) {}
  virtual void PublishDone() {}
  virtual void PublishProgress(const std::string& /*strMessage*/) {}
  virtual void StatusChanged(const std::string& /*sMessage*/, std::int32_t /*nAmountDone*/,
                             std::int32_t /*nTotal*/) {}
  virtual void TimelapseError(std::int32_t /*lngNumber*/, const std::string& /*strSource*/,
                              const std::string& /*strDescription*/) {}
};

}  // namespace zel
