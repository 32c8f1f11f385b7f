#pragma once
// Capture drivers without hardware.
//
// SyntheticDriver paints a scene from a small text file, one statement a line ("#" starts a
// comment; numbers are decimal integers):
//   size W H                   image size (default 320 240)
//   background R G B           (default 0 0 0)
//   rect X Y W H R G B DX DY   a rectangle moving DX, DY pixels per second (wrapping)
//   noise N                    every pixel channel varies by up to ±N from frame to frame
//   caps overlay source format display     the capabilities it reports (any subset)
//   format W H                 the size its format dialog switches to
//   fail connect|capturefile|grab          the step that reports an error
//   fail throw                 connect throws an exception (an unexpected failure)
//   log PATH                   appends each driver call as a line to PATH (a recording driver)
// A statement it does not know, or a number out of range, makes the scene unreadable: the
// driver then fails to connect.
//
// FileSequenceDriver shows the pictures of a folder whose names hold a number, in numeric
// order, one a second by the clock; the format of the first picture is the image size.

#include <fstream>
#include <string>
#include <vector>

#include "CaptureDriver.h"

namespace zel::video {

struct Scene {
    struct Rect {
        int x, y, w, h;
        std::uint8_t r, g, b;
        int dx, dy;
    };
    int width = 320, height = 240;
    std::uint8_t bg[3] = {0, 0, 0};
    std::vector<Rect> rects;
    int noise = 0;
    DriverCaps caps;
    int formatWidth = 0, formatHeight = 0;
    bool failConnect = false, failCaptureFile = false, failGrab = false, failThrow = false;
    std::string logPath;

    // Throws std::invalid_argument with the line number for a bad statement.
    static Scene parse(const std::string& text);
    // The picture at `ms` milliseconds.
    void render(std::int64_t ms, Frame& out) const;
};

class SyntheticDriver : public CaptureDriver {
public:
    explicit SyntheticDriver(std::string sceneFile);

    bool connect() override;
    void disconnect() override;
    bool setCaptureFile(const std::string& path) override;
    DriverCaps caps() const override;
    int imageWidth() const override;
    int imageHeight() const override;
    bool setOverlay(bool on) override;
    bool setPreview(bool on) override;
    void setPreviewRate(int milliseconds) override;
    bool showSourceDialog(QWidget* parent) override;
    bool showFormatDialog(QWidget* parent) override;
    bool showDisplayDialog(QWidget* parent) override;
    bool grab(Frame& out) override;

private:
    void log(const std::string& line) const;

    std::string file_;
    Scene scene_;
    bool connected_ = false;
    bool overlay_ = false, preview_ = false;
};

class FileSequenceDriver : public CaptureDriver {
public:
    explicit FileSequenceDriver(std::string folder);

    bool connect() override;
    void disconnect() override;
    bool setCaptureFile(const std::string&) override { clearError(); return true; }
    DriverCaps caps() const override { return {}; }
    int imageWidth() const override { return connected_ ? width_ : 0; }
    int imageHeight() const override { return connected_ ? height_ : 0; }
    bool setOverlay(bool) override { return false; }
    bool setPreview(bool on) override { return connected_ || !on; }
    void setPreviewRate(int) override {}
    bool showSourceDialog(QWidget*) override { return false; }
    bool showFormatDialog(QWidget*) override { return false; }
    bool showDisplayDialog(QWidget*) override { return false; }
    bool grab(Frame& out) override;

private:
    std::string folder_;
    std::vector<std::string> files_;
    int width_ = 0, height_ = 0;
    bool connected_ = false;
};

}  // namespace zel::video
