#include "LumawatchWindow.h"

#include <QKeyEvent>
#include <QPainter>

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

QImage CaptureWindow::rendered() { return grab().toImage().convertToFormat(QImage::Format_RGB32); }

void CaptureWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    zel::video::Frame f;
    if (!driver_ || !driver_->grab(f) || f.width <= 0) {
        p.fillRect(rect(), Qt::black);
        return;
    }
    const QImage img(f.bgrx.data(), f.width, f.height, f.width * 4, QImage::Format_RGB32);
    p.drawImage(rect(), img);
}

LumawatchWindow::LumawatchWindow()
{
    setObjectName("Lumawatch");
    setFocusPolicy(Qt::StrongFocus);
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
    } else {
        p.fillRect(rect(), Qt::black);
    }
    if (onPainted)
        onPainted();
}

void LumawatchWindow::keyPressEvent(QKeyEvent* e)
{
    const QString text = e->text();
    if (!text.isEmpty() && onKeyPress)
        onKeyPress(static_cast<short>(text.at(0).unicode()));
    QWidget::keyPressEvent(e);
}
