/*
 * Shows how much of each detection region changed, one list row per region, and remembers each
 * row's peak. Results enter through UpdateStats, which finds or makes the row, formats the share
 * with Percent and keeps the unrounded peak in the row itself. The list owns the rows and rowOf_
 * only points to them, so the two must be emptied together. The constructor creates the list and
 * both buttons before it restores the saved layout and calls resizeEvent, which uses all three.
 */
#include "frmRegionStats.h"

#include <QCloseEvent>
#include <QPushButton>
#include <QTreeWidget>

#include <charconv>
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
  // Qt deletes the object once a close is accepted, so the window must be created with new, and no
  // pointer to it may be used after closing.
  setAttribute(Qt::WA_DeleteOnClose);
  lv_ = new QTreeWidget(this);
  lv_->setObjectName("lv");
  lv_->setRootIsDecorated(false);
  lv_->setUniformRowHeights(true);  // one line a row: no row is measured again at each update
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
  // Sizes are in twips at 15 to the pixel, so the window starts at 241 by 363 pixels.
  resize(3615 / 15, 5445 / 15);
  zel::runHandler(err_, "frmRegionStats.Form_Load", [&] {
    err_.LoadResStringsForm(this);
    utils_.SetFormPosition(this, oConfig_.get());
    utils_.SetLVColWidths(this, lv_, oConfig_.get());
  });
  resizeEvent(nullptr);
}

// For example, 0.05 gives the digits "5.00", four characters, so one zero is put in front:
// "05.00%". For -0.05 the minus sign counts as one of the five characters, which gives "-5.00%".
QString frmRegionStats::Percent(double share) {
  // "%05.2f%%" without a locale: two decimals, zero-padded to five characters.
  const double v = share * 100.0;
  char text[420];
  char* p = text;
  // The test against zero keeps a negative zero from being shown with a minus sign.
  const bool negative = std::signbit(v) && v != 0;
  if (negative) *p++ = '-';
  char digits[400];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, std::abs(v), std::chars_format::fixed, 2);
  if (ec != std::errc()) return QString::asprintf("%05.2f%%", v);
  const auto n = end - digits;
  for (auto pad = 5 - n - (negative ? 1 : 0); pad > 0; --pad) *p++ = '0';
  p = std::copy(digits, end, p);
  *p++ = '%';
  return QString::fromLatin1(text, p - text);
}

void frmRegionStats::UpdateStats(const std::string& sRegionName, double nChanged, double nTotal) {
  try {
    // A zero nTotal yields infinity or NaN here instead of an exception, and isfinite sorts both
    // out.
    const double r = nChanged / nTotal;
    const bool known = std::isfinite(r);
    QTreeWidgetItem* row = nullptr;
    if (auto it = rowOf_.find(sRegionName); it != rowOf_.end()) row = it->second;
    if (!row) {
      const QString name = QString::fromStdString(sRegionName);
      // A row that already shows this name is adopted into the map, so that the list does not get
      // a second one.
      for (int i = 0; i < lv_->topLevelItemCount() && !row; ++i)
        if (lv_->topLevelItem(i)->text(0) == name) row = lv_->topLevelItem(i);
      if (row) rowOf_[sRegionName] = row;
    }
    if (!row) {
      const QString name = QString::fromStdString(sRegionName);
      row = new QTreeWidgetItem(lv_, QStringList{name});
      rowOf_[sRegionName] = row;
      if (known) {
        row->setText(1, Percent(r));
        row->setText(2, Percent(r));
        row->setData(2, kMaxRole, r);
      }
      return;
    }
    if (!known) return;
    row->setText(1, Percent(r));
    // The peak is compared as a stored number, not as rounded text. With shares 0.12 and then
    // 0.08, "Last" goes to 08.00% while "Max" stays at 12.00%. A row created without a computable
    // share has no stored peak, so its first known share becomes the peak.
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
    else {
      // clear() on the list deletes the row items, so pointers left in the map would dangle at the
      // next UpdateStats.
      rowOf_.clear();
      lv_->clear();
    }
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
    // The buttons sit 50 twips either side of the middle. With a client width of 3600 and buttons
    // of 1215, they start at 535 and 1850, leaving a gap of 100.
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
      // ok becomes true again only after both saves have finished, so AfterUnload is not called
      // when one of them throws.
      ok = false;
      utils_.SaveLVColWidths(this, lv_, oConfig_.get());
      utils_.SaveFormPosition(this, oConfig_.get());
      ok = true;
    });
    if (ok && AfterUnload) AfterUnload();
  }
  e->accept();
}
