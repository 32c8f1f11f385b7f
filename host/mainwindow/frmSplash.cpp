/*
 * Builds a frameless start-up window with a drawn logo and text labels, centres it on the primary
 * screen and asks for it to stay on top. The window filters the events of its frame and labels, so
 * a key press or a click on the frame reaches it whichever child gets the event. Both end in
 * unload, which hides the window at once and deletes it later.
 */
#include "frmSplash.h"

#include <QApplication>
#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

#include "FormsRuntime.h"
#include "WindowHandlers.h"

namespace {

QLabel* label(QWidget* parent, const char* name, const QString& text, double points, bool bold) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  QFont f("Arial");
  f.setPointSizeF(points);
  f.setBold(bold);
  l->setFont(f);
  return l;
}

// The program logo: a camera drawn in the suite's colours.
QPixmap logo(int w, int h) {
  QPixmap pm(w, h);
  // A new pixmap holds undefined pixels, so it is cleared before the shapes are painted.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(40, 70, 120));
  p.setPen(Qt::NoPen);
  // Positions are fractions of the pixmap: at 110 x 100 the body starts at (5.5, 25) and measures
  // 99 x 65. Only the corner radius is fixed.
  p.drawRoundedRect(QRectF(w * 0.05, h * 0.25, w * 0.9, h * 0.65), 8, 8);
  p.drawRect(QRectF(w * 0.3, h * 0.12, w * 0.3, h * 0.15));
  p.setBrush(QColor(220, 230, 245));
  p.drawEllipse(QPointF(w * 0.5, h * 0.57), w * 0.22, h * 0.22);
  p.setBrush(QColor(20, 30, 50));
  p.drawEllipse(QPointF(w * 0.5, h * 0.57), w * 0.13, h * 0.13);
  return pm;
}

}  // namespace

frmSplash::frmSplash(zel::CUserErr& err, QWidget* parent) : QDialog(parent), err_(err) {
  setObjectName("frmSplash");
  setProperty("borderStyle", 3);
  // Fixed dialog border, no control box, not in the task bar.
  setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
  // Twips to pixels: at 15 twips per pixel, 7305 x 4230 gives 487 x 282.
  const int w = static_cast<int>(std::lround(7305 / zel::forms::twipsPerPixelX(this)));
  const int h = static_cast<int>(std::lround(4230 / zel::forms::twipsPerPixelY(this)));
  setFixedSize(w, h);

  Frame1_ = new QGroupBox(this);
  Frame1_->setObjectName("Frame1");
  Frame1_->setGeometry(0, 0, w, h);
  auto* imgLogo = new QLabel(Frame1_);
  imgLogo->setObjectName("imgLogo");
  imgLogo->setPixmap(logo(110, 100));
  imgLogo->setScaledContents(true);
  auto* lblProductName = label(Frame1_, "lblProductName", "Framewick", 32.25, true);
  auto* lblCompanyProduct = label(Frame1_, "lblCompanyProduct", "Vellmar", 18, true);
  // The platform line names the platform this edition runs on.
  auto* lblPlatform = label(Frame1_, "lblPlatform", "For Linux", 15.75, true);
  auto* lblCopyright = label(Frame1_, "lblCopyright",
                             "Copyright (C) Vellmar. All rights reserved. This program is protected by copyright law.",
                             8.25, false);
  lblCopyright->setWordWrap(true);
  auto* lblCompany = label(Frame1_, "lblCompany", "", 8.25, false);
  auto* lblWarning =
      label(Frame1_, "lblWarning", "Please wait while the application is initialized for use.", 8.25, false);
  lblWarning->setAlignment(Qt::AlignCenter);

  auto* top = new QHBoxLayout;
  top->addWidget(imgLogo);
  auto* names = new QVBoxLayout;
  names->addWidget(lblCompanyProduct);
  names->addWidget(lblProductName);
  names->addWidget(lblPlatform);
  top->addLayout(names, 1);
  auto* layout = new QVBoxLayout(Frame1_);
  layout->addLayout(top);
  layout->addStretch();
  layout->addWidget(lblCopyright);
  layout->addWidget(lblCompany);
  layout->addWidget(lblWarning);

  // Has to follow the creation of the last label, because findChildren returns just the children
  // that exist now.
  for (QLabel* l : Frame1_->findChildren<QLabel*>()) l->installEventFilter(this);
  Frame1_->installEventFilter(this);

  // Uses rect(), so the fixed size must already be set for the window to land in the centre.
  if (QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());

  zel::runHandler(err_, "frmSplash.Form_Load", [&] {
    // Named variables are needed because SetTopMostWindow takes both arguments by non-const
    // reference.
    std::int32_t handle = hWnd();
    bool on = true;
    SetTopMostWindow(handle, on);
  });
}

// Keeps the low 31 bits of the window id, so the value fits the signed type and is never negative.
std::int32_t frmSplash::hWnd() { return static_cast<std::int32_t>(winId() & 0x7FFFFFFF); }

std::int32_t frmSplash::SetTopMostWindow(std::int32_t& hwnd, bool& Topmost) {
  std::int32_t result = 0;
  zel::runHandler(err_, "frmSplash.SetTopMostWindow", [&] {
    // This window is recognised by its masked handle, since masking may have changed the real id;
    // other values are looked up as widget ids. A handle that matches no widget raises error 5.
    QWidget* target = hwnd == hWnd() ? this : QWidget::find(static_cast<WId>(hwnd));
    if (!target) throw zel::ErrorRecord(5, "frmSplash", "Invalid procedure call or argument");
    zel::forms::setTopMost(target, Topmost);
    // Set last, so 0 stands both for a cleared topmost state and for a call that failed earlier.
    result = Topmost ? 1 : 0;
  });
  return result;
}

void frmSplash::unload() {
  hide();
  // Deferred because unload runs inside this window's own event handlers, which must finish before
  // the object goes. It requires a window created with new.
  deleteLater();
}

// Keys without text, such as Shift or the arrows, go on to QDialog. Escape is tested by its key
// code as well, so it unloads even when the event carries no text.
void frmSplash::keyPressEvent(QKeyEvent* e) {
  // Any key that gives a character.
  if (!e->text().isEmpty() || e->key() == Qt::Key_Escape) {
    zel::runHandler(err_, "frmSplash.Form_KeyPress", [&] { unload(); });
    return;
  }
  QDialog::keyPressEvent(e);
}

bool frmSplash::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::KeyPress) {
    if (e->type() == QEvent::KeyPress) {  // key preview: the window sees every key first
      keyPressEvent(static_cast<QKeyEvent*>(e));
      return true;
    }
    // Clicks on the labels and the logo do nothing; a click on the frame itself unloads.
    if (watched == Frame1_) zel::runHandler(err_, "frmSplash.Frame1_Click", [&] { unload(); });
    // Consuming the press on a label keeps it from travelling up to the frame, where it would
    // count as a frame click and unload the window.
    return true;
  }
  return QDialog::eventFilter(watched, e);
}
