#pragma once
// The control's window and its capture window.
//
// LumawatchWindow is the widget a container sites. In design mode it paints white with
// "Lumawatch" centred at the top; in use it paints black, the capture window showing the
// video over it. Typed characters go to onKeyPress before the widget's own key handling.
//
// CaptureWindow is the child titled "LumawatchCtrl Window" that paints the newest frame of
// the connected driver, scaled to its own size.

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <functional>

#include "CaptureDriver.h"

class CaptureWindow : public QWidget {
    Q_OBJECT
public:
    CaptureWindow(QWidget* parent, zel::video::CaptureDriver* driver);

    // Repaints every `ms` milliseconds while running (the preview rate).
    void setRefresh(int ms);
    void setRunning(bool on);
    // What the window shows, as a 32-bit image.
    QImage rendered();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    zel::video::CaptureDriver* driver_;
    QTimer refresh_;
};

class LumawatchWindow : public QWidget {
    Q_OBJECT
public:
    LumawatchWindow();

    void setUserMode(bool on);
    bool userMode() const { return userMode_; }

    std::function<void(short)> onKeyPress;
    std::function<void()> onPainted;  // after each paint (centres a running capture window)

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    bool userMode_ = true;
};
