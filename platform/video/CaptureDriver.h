#pragma once
// The capture-driver seam of the video layer. A capture driver sits in one of the driver slots
// 0 to 9 (see DriverSlots); a control connects it, asks its capabilities and image size,
// switches overlay or preview on and off, shows its dialogs and takes its newest frame.
//
// Errors are reported the way a capture window reports them: the step returns false and
// lastError() gives a non-zero number with a text, until the next step clears it.
//
// Frames are 32-bit B,G,R,X pixels, top row first, and follow the process's Clock
// (zel::Clock::current()), not wall time, so tests move video with a ManualClock.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace zel::video {

struct Frame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgrx;  // width * height * 4 bytes; X is 255 (as Qt's RGB32 wants)

    std::uint32_t pixel(int x, int y) const  // 0x00RRGGBB
    {
        const std::uint8_t* p = &bgrx[(static_cast<std::size_t>(y) * width + x) * 4];
        return (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
    }
};

struct DriverCaps {
    bool hasOverlay = false;
    bool hasSourceDialog = false;
    bool hasFormatDialog = false;
    bool hasDisplayDialog = false;
};

class CaptureDriver {
public:
    virtual ~CaptureDriver() = default;

    virtual bool connect() = 0;
    virtual void disconnect() = 0;
    // Names the file that stream capture would write (the control passes "").
    virtual bool setCaptureFile(const std::string& path) = 0;

    virtual DriverCaps caps() const = 0;
    virtual int imageWidth() const = 0;
    virtual int imageHeight() const = 0;

    // Non-zero when the mode was switched as asked.
    virtual bool setOverlay(bool on) = 0;
    virtual bool setPreview(bool on) = 0;
    virtual void setPreviewRate(int milliseconds) = 0;

    // The driver's own dialogs, modal over `parent`; false when it has none.
    virtual bool showSourceDialog(QWidget* parent) = 0;
    virtual bool showFormatDialog(QWidget* parent) = 0;
    virtual bool showDisplayDialog(QWidget* parent) = 0;

    // The newest frame at the clock's present time; false when none can be had.
    virtual bool grab(Frame& out) = 0;

    int lastError() const { return lastError_; }
    const std::string& lastErrorText() const { return lastErrorText_; }

protected:
    void clearError() { lastError_ = 0, lastErrorText_.clear(); }
    bool fail(int number, std::string text)
    {
        lastError_ = number;
        lastErrorText_ = std::move(text);
        return false;
    }

private:
    int lastError_ = 0;
    std::string lastErrorText_;
};

}  // namespace zel::video
