#pragma once
// A V4L2 capture device as a capture driver: memory-mapped streaming of YUYV or MJPEG frames,
// converted to B,G,R,X. There is no overlay and no display dialog; the source dialog lists
// the device's controls, the format dialog its frame sizes.
//
// The system calls go through `Io`, so tests drive the driver with a simulated device:
// every field left empty uses the real call.

#include <functional>
#include <string>
#include <vector>

#include "CaptureDriver.h"

namespace zel::video {

class V4l2Driver : public CaptureDriver {
public:
    struct Io {
        std::function<int(const char* path, int flags)> open;
        std::function<int(int fd)> close;
        // Stands in for ioctl(fd, request, argument); -1 and errno on failure.
        std::function<int(int fd, unsigned long request, void* argument)> ioctl;
        std::function<void*(std::size_t length, int fd, long offset)> mmap;  // MAP_FAILED on failure
        std::function<int(void* address, std::size_t length)> munmap;
    };

    explicit V4l2Driver(std::string path, Io io = {});
    ~V4l2Driver() override;

    bool connect() override;
    void disconnect() override;
    bool setCaptureFile(const std::string&) override { clearError(); return true; }
    DriverCaps caps() const override;
    int imageWidth() const override { return fd_ >= 0 ? width_ : 0; }
    int imageHeight() const override { return fd_ >= 0 ? height_ : 0; }
    bool setOverlay(bool) override { return false; }
    bool setPreview(bool on) override;
    void setPreviewRate(int) override {}
    bool showSourceDialog(QWidget* parent) override;
    bool showFormatDialog(QWidget* parent) override;
    bool showDisplayDialog(QWidget*) override { return false; }
    bool grab(Frame& out) override;

    // The pixel format in use (V4L2_PIX_FMT_YUYV or V4L2_PIX_FMT_MJPEG), 0 when none.
    std::uint32_t pixelFormat() const { return format_; }
    // The frame sizes the device offers for its format.
    std::vector<std::pair<int, int>> frameSizes() const;
    // Switches to another frame size (stops and restarts streaming when it runs).
    bool setFrameSize(int width, int height);

private:
    int xioctl(unsigned long request, void* arg) const;
    bool negotiate(int width, int height);
    bool startStreaming();
    void stopStreaming();

    std::string path_;
    Io io_;
    int fd_ = -1;
    int width_ = 0, height_ = 0;
    std::uint32_t format_ = 0;
    struct Buffer {
        void* start = nullptr;
        std::size_t length = 0;
    };
    std::vector<Buffer> buffers_;
    bool streaming_ = false;
    Frame last_;
};

}  // namespace zel::video
