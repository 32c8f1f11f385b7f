/*
 * Runs a periodic tick on a real or a manually advanced clock and paints the control's two
 * widgets. MotionTimer keeps a due time on the clock in force at start(); a QTimer timeout or the
 * manual clock's listener leads to check(), which compares that clock with the due time before it
 * calls onTick. CaptureWindow asks its driver for a frame at each paint, its refresh timer merely
 * requesting repaints. LumawatchWindow hands painting and input to callbacks, which may be unset.
 */
#include "LumawatchWindow.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>


#include "automation/ManualClock.h"

// --- the motion timer ---------------------------------------------------------------------------

struct MotionTimer::Link {
    MotionTimer* target = nullptr;
};

MotionTimer::MotionTimer()
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { check(); });
}

MotionTimer::~MotionTimer() { stop(); }

void MotionTimer::start(int ms)
{
    // Must come before clock_ is replaced: stop() removes the old listener from the clock it was
    // added to.
    stop();
    clock_ = &zel::Clock::current();
    // At least 1, since an interval of 0 would keep the catch-up loop in check() from ever ending.
    interval_ = std::max(ms, 1);
    due_ = clock_->monotonicMs() + interval_;
    active_ = true;
    if (auto* manual = dynamic_cast<zel::ManualClock*>(clock_)) {
        link_ = std::make_shared<Link>();
        link_->target = this;
        // A listener may still be called once after its removal: it reaches the timer only
        // through the link, which stop() cuts.
        listener_ = manual->addListener([link = link_] {
            if (link->target)
                link->target->check();
        });
    } else {
        timer_.start(interval_);
    }
}

void MotionTimer::stop()
{
    active_ = false;
    timer_.stop();
    if (link_) {
        link_->target = nullptr;
        // The cast holds because link_ is set only when clock_ proved to be a ManualClock, and
        // clock_ changes only after stop().
        static_cast<zel::ManualClock*>(clock_)->removeListener(listener_);
        link_.reset();
    }
}

void MotionTimer::check()
{
    if (!active_)
        return;
    const std::int64_t now = clock_->monotonicMs();
    // Woken early by this clock's reckoning: the QTimer is armed again for the remainder, while a
    // manual clock calls back by itself.
    if (now < due_) {
        if (!link_)
            timer_.start(static_cast<int>(due_ - now));
        return;
    }
    // Skips missed intervals but keeps the rhythm: with interval 100, due 1000 and now 1250, due
    // becomes 1300 and one tick follows.
    while (due_ <= now)
        due_ += interval_;
    if (!link_)
        timer_.start(static_cast<int>(due_ - now));
    // Comes last, with the next wake-up already armed, so that a stop() or start() made inside
    // onTick stays in force.
    if (onTick)
        onTick();
}

CaptureWindow::CaptureWindow(QWidget* parent, zel::video::CaptureDriver* driver) : QWidget(parent), driver_(driver)
{
    setObjectName("LumawatchCaptureWindow");
    setWindowTitle("LumawatchCtrl Window");
    refresh_.setInterval(66);
    connect(&refresh_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void CaptureWindow::setRefresh(int ms) { refresh_.setInterval(ms); }

void CaptureWindow::setRunning(bool on)
{
    if (on)
        refresh_.start();
    else
        refresh_.stop();
    update();
}

// grab() runs paintEvent, so this asks the driver for a frame instead of reusing the one last
// painted.
QImage CaptureWindow::rendered() { return grab().toImage().convertToFormat(QImage::Format_RGB32); }

void CaptureWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    zel::video::Frame f;
    if (!driver_ || !driver_->grab(f) || f.width <= 0) {
        p.fillRect(rect(), Qt::black);
        return;
    }
    // The image wraps the bytes of f without copying them, so f has to outlive it.
    const QImage img(f.bgrx.data(), f.width, f.height, f.width * 4, QImage::Format_RGB32);
    p.drawImage(rect(), img);
}

LumawatchWindow::LumawatchWindow()
{
    setObjectName("Lumawatch");
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    resize(320, 240);
}

void LumawatchWindow::setUserMode(bool on)
{
    userMode_ = on;
    update();
}

void LumawatchWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!userMode_) {
        p.fillRect(rect(), Qt::white);
        p.setPen(Qt::black);
        p.drawText(rect(), Qt::AlignHCenter | Qt::AlignTop, "Lumawatch");
    } else if (paintContent) {
        paintContent(p, size());
    } else {
        p.fillRect(rect(), Qt::black);
    }
    if (onPainted)
        onPainted();
}

void LumawatchWindow::keyPressEvent(QKeyEvent* e)
{
    const QString text = e->text();
    // Keys that yield no text, such as the arrows, are skipped; otherwise just the first UTF-16
    // unit is passed on.
    if (!text.isEmpty() && onKeyPress)
        onKeyPress(static_cast<short>(text.at(0).unicode()));
    QWidget::keyPressEvent(e);
}

void LumawatchWindow::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && onLeftDown)
        onLeftDown(e->position().toPoint());
}

void LumawatchWindow::mouseMoveEvent(QMouseEvent* e)
{
    if (onMouseMove)
        onMouseMove(e->position().toPoint());
}

void LumawatchWindow::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && onLeftUp)
        onLeftUp(e->position().toPoint());
}

void LumawatchWindow::contextMenuEvent(QContextMenuEvent* e)
{
    if (onContextMenu)
        onContextMenu(e->pos(), e->globalPos());
}
