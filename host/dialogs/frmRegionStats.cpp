#include "frmRegionStats.h"

#include <QCloseEvent>
#include <QPushButton>
#include <QTreeWidget>

#include <cmath>

#include "CMiscUtils.h"
#include "FormsRuntime.h"
#include "WindowHandlers.h"
#include "settings/_Settings.h"

namespace {
constexpr int kMaxRole = Qt::UserRole + 1;  // the row's largest share, as a double
}

frmRegionStats::frmRegionStats(zel::CUserErr& err, zel::CMiscUtils& utils, zel::ComPtr<zel::_Settings> oConfig,
                               QWidget* owner)
    : QWidget(owner), err_(err), utils_(utils), oConfig_(std::move(oConfig)) {
  setObjectName("frmRegionStats");
  setWindowFlags(Qt::Window);
  setWindowTitle("339");
  zel::forms::setTag(this, "339");
  setAttribute(Qt::WA_DeleteOnClose);
  lv_ = new QTreeWidget(this);
  lv_->setObjectName("lv");
  lv_->setRootIsDecorated(false);
  lv_->setColumnCount(3);
  lv_->setHeaderLabels({"Name", "Last", "Max"});
  const char* headers[3] = {"334", "335", "336"};
  const double widths[3] = {1800, 1000, 1000};
  for (int i = 0; i < 3; ++i) {
    zel::forms::setElementTag({lv_, i}, headers[i]);
    zel::forms::setColumnWidth(lv_, i, widths[i]);
  }
  const char* captions[2] = {"337", "338"};
  for (int i = 0; i < 2; ++i) {
    auto* b = new QPushButton(captions[i], this);
    b->setObjectName("cmdAction");
    b->setProperty("index", i);
    zel::forms::setTag(b, captions[i]);
    b->setDefault(i == 0);
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, [this, i] { cmdAction_Click(i); });
    cmdAction_[i] = b;
  }
  resize(3615 / 15, 5445 / 15);
  zel::runHandler(err_, "frmRegionStats.Form_Load", [&] {
    err_.LoadResStringsForm(this);
    utils_.SetFormPosition(this, oConfig_.get());
    utils_.SetLVColWidths(this, lv_, oConfig_.get());
  });
  resizeEvent(nullptr);
}

QString frmRegionStats::Percent(double share) {
  return QString::asprintf("%05.2f%%", share * 100.0);
}

void frmRegionStats::UpdateStats(const std::string& sRegionName, double nChanged, double nTotal) {
  try {
    const double r = nChanged / nTotal;
    const bool known = std::isfinite(r);
    const QString name = QString::fromStdString(sRegionName);
    QTreeWidgetItem* row = nullptr;
    for (int i = 0; i < lv_->topLevelItemCount() && !row; ++i)
      if (lv_->topLevelItem(i)->text(0) == name) row = lv_->topLevelItem(i);
    if (!row) {
      row = new QTreeWidgetItem(lv_, QStringList{name});
      if (known) {
        row->setText(1, Percent(r));
        row->setText(2, Percent(r));
        row->setData(2, kMaxRole, r);
      }
      return;
    }
    if (!known) return;
    row->setText(1, Percent(r));
    const QVariant max = row->data(2, kMaxRole);
    if (!max.isValid() || r > max.toDouble()) {
      row->setData(2, kMaxRole, r);
      row->setText(2, Percent(r));
    }
  } catch (...) {
  }
}

void frmRegionStats::cmdAction_Click(int index) {
  zel::runHandler(err_, "frmRegionStats.cmdAction_Click", [&] {
    if (index == 0) close();
    else lv_->clear();
  });
}

void frmRegionStats::resizeEvent(QResizeEvent*) {
  try {
    const double tx = zel::forms::twipsPerPixelX(this), ty = zel::forms::twipsPerPixelY(this);
    const double cw = utils_.FormClientWidth(this), ch = utils_.FormClientHeight(this);
    QSize b = cmdAction_[0]->sizeHint().expandedTo(cmdAction_[1]->sizeHint());
    b.setWidth(std::max(b.width(), 1215 / 15));
    const double bw = b.width() * tx, bh = b.height() * ty;
    const double top = ch - (bh + 50);
    auto px = [](double twips, double per) { return static_cast<int>(std::lround(twips / per)); };
    cmdAction_[0]->setGeometry(px(cw / 2 - (bw + 50), tx), px(top, ty), b.width(), b.height());
    cmdAction_[1]->setGeometry(px(cw / 2 + 50, tx), px(top, ty), b.width(), b.height());
    // A window too small for the list: the list keeps its size, the buttons still move.
    const double w = cw - 100, h = top - 50;
    if (w >= 0 && h >= 0) lv_->setGeometry(px(50, tx), px(50, ty), px(w, tx), px(h, ty));
  } catch (...) {
  }
}

void frmRegionStats::closeEvent(QCloseEvent* e) {
  if (!unloaded_) {
    unloaded_ = true;
    bool ok = true;
    zel::runHandler(err_, "frmRegionStats.Form_Unload", [&] {
      ok = false;
      utils_.SaveLVColWidths(this, lv_, oConfig_.get());
      utils_.SaveFormPosition(this, oConfig_.get());
      ok = true;
    });
    if (ok && AfterUnload) AfterUnload();
  }
  e->accept();
}
