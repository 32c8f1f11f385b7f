/*
 * Fills the screen with one picture control and turns a few keys into actions. The constructor
 * shows a message, creates the control with its stored properties and connects a sink for its key
 * events. Keys reach HandleKey by two roads, from the control through the sink or from the window
 * through keyPressEvent, so they act alike whichever has the focus. Capturing, refreshing the
 * preview and unloading are left to callbacks, which may be unset.
 */
#include "frmFullScreen.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QTimer>

#include "CMiscUtils.h"
#include "ControlContainer.h"
#include "FormsRuntime.h"
#include "WindowHandlers.h"
#include "ZELGLIMVIEWLib.h"
#include "com/DispatchEventSink.h"

frmFullScreen::frmFullScreen(zel::CUserErr& err, zel::CMiscUtils& utils, const QString& appTitle, QWidget* parent)
    : QWidget(parent), err_(err), utils_(utils) {
  setObjectName("frmFullScreen");
  setProperty("borderStyle", 0);
  // Maximized, no border, no caption, not in the task bar.
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::Tool);
  setWindowState(Qt::WindowMaximized);
  setAttribute(Qt::WA_DeleteOnClose);
  setFocusPolicy(Qt::StrongFocus);
  zel::runHandler(err_, "frmFullScreen.Form_Load", [&] {
    zel::forms::messageBox(QString::fromStdString(err_.GetStringResource(395)), appTitle, 0, this);
    // The stored form of `pic`: fitted and centred on black.
    zel::PropertyBag stored;
    stored.Write("FitToWindow", zel::Variant(true));
    stored.Write("CenterInWindow", zel::Variant(true));
    stored.Write("BackColor", zel::Variant(0));
    // The container receives the property bag at construction, so the bag has to be filled before
    // this. If creation fails, the error is shown and pic_ stays unset, which is why resizeEvent
    // and pic() test it.
    pic_ = new zel::forms::ControlContainer(ZELGLIMVIEWLib::kVersionIndependentProgId, this, "pic", &stored);
    sink_ = zel::makeObject<zel::DispatchEventSink>(ZELGLIMVIEWLib::DIID___ZELGlimview);
    sink_->On(ZELGLIMVIEWLib::DISPID_KeyPress, [this](std::span<zel::Variant> a) {
      if (!a.empty()) HandleKey(a[0].toI2(), "frmFullScreen.pic_KeyPress");
    });
    pic_->advise(ZELGLIMVIEWLib::DIID___ZELGlimview, sink_.get());
  });
}

frmFullScreen::~frmFullScreen() {
  // The sink's handler captures this window. Left to Qt's clean-up of children, the control would
  // go only in the base destructor, after sink_ and the other members are destroyed.
  delete pic_;  // disconnects the sink before this window goes
  pic_ = nullptr;
}

zel::ComPtr<zel::IDispatch> frmFullScreen::pic() const {
  return pic_ ? pic_->object() : zel::ComPtr<zel::IDispatch>();
}

void frmFullScreen::HandleKey(short key, const char* procedure) {
  zel::runHandler(err_, procedure, [&] {
    switch (key) {
      // The timer has this window as its context, so the pending close is dropped if the window is
      // destroyed first.
      case 'x':
      case 'X':
      case 27:
        // Closed once the key's event is over (the picture box is still in its handler).
        QTimer::singleShot(0, this, [this] { close(); });
        break;
      case ' ':
        if (CapturePic) CapturePic();
        break;
      case 'b':
      case 'B':
        if (UpdatePreview) UpdatePreview();
        break;
      default:
        break;
    }
  });
}

void frmFullScreen::keyPressEvent(QKeyEvent* e) {
  short key = 0;
  if (e->key() == Qt::Key_Escape)
    key = 27;
  else if (!e->text().isEmpty() && e->text().at(0).unicode() < 256)
    key = static_cast<short>(e->text().at(0).unicode());
  // Keys without text, such as the arrows, and characters from 256 up leave key at 0 and go to the
  // base class; 'b' arrives as 98.
  if (key == 0) return QWidget::keyPressEvent(e);
  HandleKey(key, "frmFullScreen.Form_KeyPress");
}

void frmFullScreen::resizeEvent(QResizeEvent*) {
  // Layout: errors are ignored.
  try {
    if (pic_) pic_->Move(0, 0, utils_.FormClientWidth(this), utils_.FormClientHeight(this));
  } catch (...) {
  }
}

void frmFullScreen::closeEvent(QCloseEvent* e) {
  if (!unloaded_) {
    // Set before the callback runs, so a close made from within Unload does not call it again. An
    // error in the callback is shown and the window still closes.
    unloaded_ = true;
    zel::runHandler(err_, "frmFullScreen.Form_Unload", [&] {
      if (Unload) Unload();
    });
  }
  e->accept();
}
