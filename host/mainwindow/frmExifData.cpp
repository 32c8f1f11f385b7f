/*
 * Lists names and values in two columns above a closing button, placing both controls by its own
 * arithmetic instead of a Qt layout. The constructor builds them, loads the texts, restores
 * position and column widths from the configuration and lays out once. ReloadExif leaves the rows
 * to FillRows and then adjusts the first column. Closing writes widths and position back and calls
 * Unload.
 */
#include "frmExifData.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>

#include "CMiscUtils.h"
#include "FormsRuntime.h"
#include "WindowHandlers.h"
#include "settings/_Settings.h"

frmExifData::frmExifData(zel::CUserErr& err, zel::CMiscUtils& utils, zel::ComPtr<zel::_Settings> oConfig,
                         QWidget* parent)
    : QWidget(parent), err_(err), utils_(utils), oConfig_(std::move(oConfig)) {
  setObjectName("frmExifData");
  setWindowFlags(Qt::Window);
  setWindowTitle("275");
  setWindowIcon(QApplication::windowIcon());
  // Qt deletes the object after an accepted close, so a pointer kept elsewhere is dead from then
  // on; closeEvent calls Unload before that.
  setAttribute(Qt::WA_DeleteOnClose);
  lv_ = new QTreeWidget(this);
  lv_->setObjectName("lv");
  lv_->setRootIsDecorated(false);
  lv_->setColumnCount(2);
  lv_->setHeaderLabels({"Name", "Value"});
  zel::forms::setElementTag({lv_, 0}, "277");
  zel::forms::setElementTag({lv_, 1}, "278");
  cmdAction_ = new QPushButton("276", this);
  cmdAction_->setObjectName("cmdAction");
  cmdAction_->setDefault(true);
  connect(cmdAction_, &QPushButton::clicked, this, [this] {
    zel::runHandler(err_, "frmExifData.cmdAction_Click", [&] { close(); });
  });
  zel::runHandler(err_, "frmExifData.Form_Load", [&] {
    err_.LoadResStringsForm(this);
    utils_.SetFormPosition(this, oConfig_.get());
    utils_.SetLVColWidths(this, lv_, oConfig_.get());
  });
  // Places the controls before the first real resize; null will do because the handler never reads
  // its event.
  resizeEvent(nullptr);
}

void frmExifData::ReloadExif(const zel::Variant& table) {
  zel::runHandler(err_, "frmExifData.ReloadExif", [&] { FillRows(lv_, table, utils_); });
  // The names column grows to show the longest tag name whole (up to half the list), so
  // "ComponentsConfiguration" is not cut; a wider column the user chose stays.
  const int chosen = lv_->columnWidth(0);
  lv_->resizeColumnToContents(0);
  const int fits = lv_->columnWidth(0);
  // With a chosen width of 100 and a viewport of 400 the limit is 200: contents of 150 give 150,
  // 260 give 200, and 80 go back to 100. A chosen width above half the viewport is its own limit.
  const int most = std::max(chosen, lv_->viewport()->width() / 2);
  lv_->setColumnWidth(0, fits > chosen ? std::min(fits, most) : chosen);
}

void frmExifData::resizeEvent(QResizeEvent*) {
  // Only in the normal state; every failing step is skipped.
  if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) return;
  try {
    // The arithmetic is in twips and only the results become pixels. At 15 twips per pixel, a
    // client height of 6000 and a 24 pixel button give top = 6000 - (360 + 50) = 5590, so the
    // button sits at pixel 373 and the list is (5590 - 100) / 15 = 366 pixels high.
    const double tx = zel::forms::twipsPerPixelX(this), ty = zel::forms::twipsPerPixelY(this);
    const double cw = utils_.FormClientWidth(this), ch = utils_.FormClientHeight(this);
    const QSize b = cmdAction_->sizeHint();
    const double bw = b.width() * tx, bh = b.height() * ty;
    const double top = ch - (bh + 50);
    cmdAction_->setGeometry(static_cast<int>(std::lround((cw / 2 - bw / 2) / tx)), static_cast<int>(std::lround(top / ty)),
                            b.width(), b.height());
    lv_->setGeometry(static_cast<int>(std::lround(50 / tx)), static_cast<int>(std::lround(50 / ty)),
                     std::max(0, static_cast<int>(std::lround((cw - 100) / tx))),
                     std::max(0, static_cast<int>(std::lround((top - 100) / ty))));
  } catch (...) {
  }
}

void frmExifData::closeEvent(QCloseEvent* e) {
  // A repeated close event must neither save again nor call Unload twice.
  if (!unloaded_) {
    unloaded_ = true;
    // Each step goes on when the one before failed.
    try {
      utils_.SaveLVColWidths(this, lv_, oConfig_.get());
    } catch (...) {
    }
    try {
      utils_.SaveFormPosition(this, oConfig_.get());
    } catch (...) {
    }
    if (Unload) Unload();
  }
  e->accept();
}
