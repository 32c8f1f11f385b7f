#pragma once
// The picture box's window: draws the picture on its back colour, either scaled to fit the
// window (FitToWindow) or at ZoomPercent, panned with the mouse (drag) and zoomed with the
// wheel; CenterInWindow centres the picture where it is smaller than the window. Keys that
// give a character go to onKeyPress (KeyAscii by reference; 0 swallows the key); every change
// of the zoom shown goes to onZoomChanged.
//
// While fitting, the zoom shown is the fitted scale in percent; ZoomPercent keeps the zoom
// that applies when fitting is off.

#include <QColor>
#include <QPoint>
#include <QWidget>

#include <functional>
#include <string>

#include "ZELGlimviewPicture.h"

class ZELGlimviewWindow : public QWidget {
  Q_OBJECT

 public:
  explicit ZELGlimviewWindow(QWidget* parent = nullptr);

  // Loads a picture file at once (the file may be deleted right after). False when the file
  // cannot be read or holds no picture: the view is empty then.
  bool loadFile(const QString& path);
  // Loads picture bytes (the file's contents).
  bool loadBytes(QByteArray bytes);
  void clearPicture();
  bool hasPicture() const { return !picture_.isNull(); }
  const ZELGlimviewPicture& picture() const { return picture_; }

  bool fitToWindow() const { return fit_; }
  void setFitToWindow(bool on);
  bool centerInWindow() const { return center_; }
  void setCenterInWindow(bool on);
  int zoomPercent() const { return zoom_; }
  void setZoomPercent(int percent);  // 1 .. 3200
  // The zoom the picture is drawn at, in percent (the fitted scale while fitting).
  int shownZoomPercent() const;
  QColor backColor() const { return back_; }
  void setBackColor(const QColor& c);
  QPoint panOffset() const { return pan_; }

  // False while a form is designed: no events then.
  void setUserMode(bool on) { userMode_ = on; }

  std::function<void()> onZoomChanged;
  std::function<void(short& keyAscii)> onKeyPress;

  static constexpr int kMinZoom = 1;
  static constexpr int kMaxZoom = 3200;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void wheelEvent(QWheelEvent*) override;

 private:
  // The drawing scale (1.0 = actual size) and the picture's rectangle in the window.
  double scale() const;
  QRectF target() const;
  void clampPan();
  void sharpen();        // decodes finer when the shown scale needs it
  void zoomMaybeChanged();

  ZELGlimviewPicture picture_;
  bool fit_ = false;
  bool center_ = false;
  int zoom_ = 100;
  QColor back_ = QColor(128, 128, 128);
  QPoint pan_;
  QPoint dragFrom_;
  bool userMode_ = true;
  int reportedZoom_ = -1;
};
