/*
 * Draws a picture and turns mouse, wheel, key and size changes into pan, zoom and events. A change
 * of picture, fit, zoom or window size first resets or clamps the pan and ends in
 * zoomMaybeChanged, which compares the zoom now shown with the one last reported. Geometry comes
 * from the picture's full size, so the scale it was decoded at changes only the detail drawn.
 */
#include "ZELGlimviewWindow.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "ZELGLIMVIEWLib.h"
#include "files/RegularFile.h"

ZELGlimviewWindow::ZELGlimviewWindow(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  // Qt does not clear the background of an opaque widget, so paintEvent has to fill the whole
  // rectangle before anything else.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

bool ZELGlimviewWindow::loadFile(const QString& path) {
  std::string bytes;
  if (!zel::files::readRegularFile(path.toStdString(), ZELGLIMVIEWLib::kMaxPictureFileBytes, bytes).ok()) {
    clearPicture();
    return false;
  }
  return loadBytes(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

bool ZELGlimviewWindow::loadBytes(QByteArray bytes) {
  pan_ = QPoint();
  // While fitting into a window of known size, only as much of the picture is decoded as
  // that window shows; a finer decode follows when the window grows or fitting goes off.
  const QSize fitInto = fit_ && width() > 0 && height() > 0 ? size() : QSize();
  const bool ok = picture_.load(std::move(bytes), fitInto);
  if (ok) sharpen();
  update();
  zoomMaybeChanged();
  return ok;
}

void ZELGlimviewWindow::clearPicture() {
  picture_.clear();
  pan_ = QPoint();
  update();
  zoomMaybeChanged();
}

void ZELGlimviewWindow::setFitToWindow(bool on) {
  if (fit_ == on) return;
  fit_ = on;
  pan_ = QPoint();
  sharpen();
  update();
  zoomMaybeChanged();
}

void ZELGlimviewWindow::setCenterInWindow(bool on) {
  if (center_ == on) return;
  center_ = on;
  update();
}

void ZELGlimviewWindow::setZoomPercent(int percent) {
  percent = std::clamp(percent, kMinZoom, kMaxZoom);
  if (zoom_ == percent) return;
  zoom_ = percent;
  clampPan();
  sharpen();
  update();
  zoomMaybeChanged();
}

int ZELGlimviewWindow::shownZoomPercent() const {
  if (!fit_) return zoom_;
  if (picture_.isNull()) return 100;
  // A huge picture in a small window can round to 0, which is below the valid zooms, so 1 is the
  // least reported.
  return std::max(1, static_cast<int>(std::lround(scale() * 100.0)));
}

void ZELGlimviewWindow::setBackColor(const QColor& c) {
  back_ = c;
  update();
}

double ZELGlimviewWindow::scale() const {
  const QSize full = picture_.fullSize();
  if (full.isEmpty()) return 1.0;
  if (fit_) {
    if (width() <= 0 || height() <= 0) return 1.0;
    return std::min(double(width()) / full.width(), double(height()) / full.height());
  }
  return zoom_ / 100.0;
}

QRectF ZELGlimviewWindow::target() const {
  const QSize full = picture_.fullSize();
  const double s = scale();
  const QSizeF shown(full.width() * s, full.height() * s);
  double x = 0, y = 0;
  if (fit_) {
    if (center_) {
      x = (width() - shown.width()) / 2.0;
      y = (height() - shown.height()) / 2.0;
    }
  } else {
    // Each axis is placed by itself. At 100 percent a picture 1600 wide in a window 640 wide with
    // a pan of 200 starts at x = -200; a picture that fits starts at 0 or is centred, and the pan
    // is not used.
    x = shown.width() <= width() ? (center_ ? (width() - shown.width()) / 2.0 : 0.0) : -pan_.x();
    y = shown.height() <= height() ? (center_ ? (height() - shown.height()) / 2.0 : 0.0) : -pan_.y();
  }
  return QRectF(QPointF(x, y), shown);
}

void ZELGlimviewWindow::clampPan() {
  const QSize full = picture_.fullSize();
  const double s = zoom_ / 100.0;
  const int maxX = std::max(0, static_cast<int>(full.width() * s) - width());
  const int maxY = std::max(0, static_cast<int>(full.height() * s) - height());
  pan_ = QPoint(std::clamp(pan_.x(), 0, maxX), std::clamp(pan_.y(), 0, maxY));
}

void ZELGlimviewWindow::sharpen() {
  if (picture_.isNull() || !picture_.scalable()) return;
  if (fit_ && (width() <= 0 || height() <= 0)) return;  // no size yet: decoded when shown
  // If the finer decode fails, the coarser image stays and is drawn stretched, so the result needs
  // no check.
  picture_.ensureDenominator(ZELGlimviewPicture::denominatorFor(scale()));
}

// The first call only records the zoom, since -1 stands for nothing reported yet. The value is
// recorded in design mode too, so going back to user mode does not raise an event for an old
// change.
void ZELGlimviewWindow::zoomMaybeChanged() {
  const int now = shownZoomPercent();
  if (now == reportedZoom_) return;
  const bool first = reportedZoom_ < 0;
  reportedZoom_ = now;
  if (!first && userMode_ && onZoomChanged) onZoomChanged();
}

void ZELGlimviewWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), back_);
  if (picture_.isNull()) return;
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(target(), picture_.image());
}

void ZELGlimviewWindow::resizeEvent(QResizeEvent*) {
  // A larger window leaves less to pan over, so an offset that was valid before may now be too
  // big.
  clampPan();
  sharpen();
  zoomMaybeChanged();
}

void ZELGlimviewWindow::keyPressEvent(QKeyEvent* e) {
  const QString text = e->text();
  short key = 0;
  if (e->key() == Qt::Key_Escape)
    key = 27;
  else if (!text.isEmpty() && text.at(0).unicode() < 256)
    key = static_cast<short>(text.at(0).unicode());
  if (key == 0 || !userMode_ || !onKeyPress) {
    QWidget::keyPressEvent(e);
    return;
  }
  // The key is the control's: its container hears it through KeyPress only, never a
  // second time as a key of its own window.
  onKeyPress(key);
  e->accept();
}

void ZELGlimviewWindow::mousePressEvent(QMouseEvent* e) {
  setFocus(Qt::MouseFocusReason);
  dragFrom_ = e->position().toPoint();
}

void ZELGlimviewWindow::mouseMoveEvent(QMouseEvent* e) {
  if (fit_ || !(e->buttons() & Qt::LeftButton)) return;
  const QPoint now = e->position().toPoint();
  // Dragging right lowers the offset, so the picture follows the mouse. The start point moves
  // along, so each event adds only its own step.
  pan_ += dragFrom_ - now;
  dragFrom_ = now;
  clampPan();
  update();
}

void ZELGlimviewWindow::wheelEvent(QWheelEvent* e) {
  if (picture_.isNull()) return;
  const int steps = e->angleDelta().y() / 120;
  if (steps == 0) return;
  // Leaving the fitted view starts from the scale it showed.
  int z = shownZoomPercent();
  if (fit_) {
    fit_ = false;
    zoom_ = z;
  }
  // One notch takes 100 to 126 or to 80. Without the + 1, integer division would hold a zoom of 1
  // at 1 for ever.
  for (int i = 0; i < std::abs(steps); ++i) z = steps > 0 ? z * 5 / 4 + 1 : std::max(1, z * 4 / 5);
  setZoomPercent(z);
  // setZoomPercent returns early when the zoom is unchanged, as at 1 percent going down, yet
  // leaving the fitted view still needs a repaint.
  update();
}
