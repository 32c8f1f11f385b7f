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

#include <cstdint>
#include <functional>
#include <memory>

#include "CaptureDriver.h"

namespace zel {
class Clock;
}

// The motion timer: calls onTick every interval of the clock in force when it was started
// (under a ManualClock as the clock is advanced; intervals missed meanwhile give one tick).
class MotionTimer : public QObject {
    Q_OBJECT
public:
    MotionTimer();
    ~MotionTimer() override;

    void start(int ms);
    void stop();
    bool active() const { return active_; }

    std::function<void()> onTick;

private:
    struct Link;
    void check();

    QTimer timer_;
    zel::Clock* clock_ = nullptr;
    std::shared_ptr<Link> link_;
    int listener_ = 0;
    int interval_ = 0;
    std::int64_t due_ = 0;
    bool active_ = false;
};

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
    // In use: paints the control's picture (regions, frozen frame); black without it.
    std::function<void(QPainter&, QSize)> paintContent;
    std::function<void(QPoint)> onLeftDown, onMouseMove, onLeftUp;
    std::function<void(QPoint local, QPoint global)> onContextMenu;

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    bool userMode_ = true;
};
