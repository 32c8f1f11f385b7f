/*
 * Runs a small live view as a loop that rearms itself: the timer fires, is switched off, one
 * preview file is fetched, handed to the picture box and deleted, and the timer is switched on
 * again. The constructor places the window, builds the picture box and starts that loop; closing
 * stops it and stores position and zoom. The settings object is the shared state: the interval is
 * read from it at each update, the zoom once while loading. Handlers run inside runHandler, which
 * gets the procedure's name along with the work.
 */
#include "frmLCDVideo.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>

#include "CApplication.h"
#include "CMiscUtils.h"
#include "ControlContainer.h"
#include "WindowHandlers.h"
#include "ZELGLIMVIEWLib.h"
#include "ZELTicker.h"
#include "automation/LateBinding.h"
#include "settings/_Settings.h"

frmLCDVideo::frmLCDVideo(zel::CUserErr& err, zel::CMiscUtils& utils, zel::ComPtr<zel::_Settings> oConfig,
                         zel::CApplication& oApp, zel::Clock& clock, QWidget* parent)
    : QWidget(parent), err_(err), utils_(utils), oConfig_(std::move(oConfig)), oApp_(oApp),
      tmrVid_(std::make_unique<ZELTicker>(clock)) {
  setObjectName("frmLCDVideo");
  setWindowFlags(Qt::Window);
  setWindowTitle("408");
  setWindowIcon(QApplication::windowIcon());
  setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(tmrVid_.get(), &ZELTicker::Timer, this, [this] { tmrVid_Timer(); });
  zel::runHandler(err_, "frmLCDVideo.Form_Load", [&] {
    err_.LoadResStringsForm(this);
    utils_.SetFormPosition(this, oConfig_.get());
    pic_ = new zel::forms::ControlContainer(ZELGLIMVIEWLib::kVersionIndependentProgId, this, "ZELGlimview1");
    std::vector<zel::Variant> off{zel::Variant(false)};
    zel::LateBinding::invoke(pic_->object().get(), ZELGLIMVIEWLib::DISPID_FitToWindow, zel::DispatchKind::Let, off);
    off = {zel::Variant(false)};
    zel::LateBinding::invoke(pic_->object().get(), ZELGLIMVIEWLib::DISPID_CenterInWindow, zel::DispatchKind::Let, off);
    std::vector<zel::Variant> zoom{zel::Variant(configNumber("LCDVideoZoom"))};
    zel::LateBinding::invoke(pic_->object().get(), ZELGLIMVIEWLib::DISPID_ZoomPercent, zel::DispatchKind::Let,
                             zoom);
    tmrVid_->setInterval(configNumber("LCDVideoUpdateInterval"));
    tmrVid_->setEnabled(true);
  });
  // Called by hand with a null event, which the handler ignores, so the box gets its margins even
  // before Qt sends a resize event.
  resizeEvent(nullptr);
}

frmLCDVideo::~frmLCDVideo() {
  // The timer goes before the picture box, because its handler works on pic_.
  tmrVid_.reset();
  delete pic_;
  pic_ = nullptr;
}

zel::ComPtr<zel::IDispatch> frmLCDVideo::picture() const {
  return pic_ ? pic_->object() : zel::ComPtr<zel::IDispatch>();
}

std::int32_t frmLCDVideo::configNumber(const char* key) {
  return oConfig_->get_Item(zel::Variant(key))->get_Value().toI4();
}

void frmLCDVideo::tmrVid_Timer() {
  zel::runHandler(err_, "frmLCDVideo.tmrVid_Timer", [&] {
    // Off while the update runs, so a slow fetch is not overtaken by the next tick. The line that
    // switches it on again comes after the files are removed.
    tmrVid_->setEnabled(false);
    tmrVid_->setInterval(configNumber("LCDVideoUpdateInterval"));
    std::int32_t size = 2, used = 0;
    const std::string file = oApp_.GetPreviewPic(size, true, false, used);
    if (!pic_) throw zel::ErrorRecord::objectNotSet();
    std::string shown;
    try {
      std::vector<zel::Variant> path{zel::Variant(file)};
      zel::LateBinding::invoke(pic_->object().get(), ZELGLIMVIEWLib::DISPID_PictureFile,
                               zel::DispatchKind::Let, path);
      // The path is read back because the box reports its own name for the picture; where that
      // differs from file, both names are removed.
      shown = zel::LateBinding::invoke(pic_->object().get(), ZELGLIMVIEWLib::DISPID_PictureFile,
                                       zel::DispatchKind::Get, {})
                  .toString();
    } catch (...) {
      // No preview file outlives its update, also when the picture box refused it.
      QFile::remove(QString::fromStdString(file));
      throw;
    }
    QFile::remove(QString::fromStdString(shown));
    if (shown != file) QFile::remove(QString::fromStdString(file));
    tmrVid_->setEnabled(true);
  });
}

void frmLCDVideo::resizeEvent(QResizeEvent*) {
  try {
    // Leaves a margin of 25 on each side: a client width of 640 gives a box 590 wide.
    if (pic_)
      pic_->Move(25, 25, utils_.FormClientWidth(this) - 50, utils_.FormClientHeight(this) - 50);
  } catch (...) {
  }
}

void frmLCDVideo::closeEvent(QCloseEvent* e) {
  // A second close event finds unloaded_ set and skips this block, so saving and the Unload
  // callback are not repeated.
  if (!unloaded_) {
    unloaded_ = true;
    tmrVid_->setEnabled(false);
    zel::runHandler(err_, "frmLCDVideo.Form_Unload", [&] {
      utils_.SaveFormPosition(this, oConfig_.get());
      if (pic_) {
        const std::int32_t zoom = zel::LateBinding::invoke(pic_->object().get(), ZELGLIMVIEWLib::DISPID_ZoomPercent,
                                                           zel::DispatchKind::Get, {})
                                      .toI4();
        oConfig_->get_Item(zel::Variant("LCDVideoZoom"))->put_Value(zel::Variant(zoom));
      }
      if (Unload) Unload();
    });
  }
  e->accept();
}
