/*
 * Shows one tip with a check box that turns that tip off for later. ShowTip tests the tip number
 * against the ShowTips setting and either fills the label or marks the window cancelled and
 * disposes of it. The caller therefore calls ShowTip first and looks at fCancel before showing the
 * window.
 */
#include "frmShowTip.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "CUserErr.h"
#include "settings/_Settings.h"

frmShowTip::frmShowTip(zel::CUserErr& err, zel::_Settings& oConfig, QWidget* parent)
    : QDialog(parent), err_(err), oConfig_(oConfig) {
  setObjectName("frmShowTip");
  setProperty("borderStyle", 3);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowTitle("421");
  setWindowIcon(QApplication::windowIcon());
  setModal(true);
  auto* icon = new QLabel(this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
  lblTip_ = new QLabel(this);
  lblTip_->setObjectName("lblTip");
  lblTip_->setWordWrap(true);
  lblTip_->setAlignment(Qt::AlignCenter);
  lblTip_->setMinimumSize(320, 90);
  chkDontShow_ = new QCheckBox("419", this);
  chkDontShow_->setObjectName("chkDontShow");
  auto* cmdAction = new QPushButton("420", this);
  cmdAction->setObjectName("cmdAction");
  cmdAction->setDefault(true);
  auto* top = new QHBoxLayout;
  top->addWidget(icon, 0, Qt::AlignTop);
  top->addWidget(lblTip_, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(chkDontShow_);
  bottom->addStretch();
  bottom->addWidget(cmdAction);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(bottom);
  err_.LoadResStringsForm(this);
  fCancel = false;
  connect(cmdAction, &QPushButton::clicked, this, [this] { cmdAction_Click(); });
}

void frmShowTip::ShowTip(std::int32_t n) {
  const std::int32_t tips = oConfig_.get_Item(zel::Variant("ShowTips"))->get_Value().toI4();
  // Bit 16384 must be set in both numbers, and no other bit may be shared. Tip 16385 with ShowTips
  // 16384 gives 16384 and shows; once ShowTips is 16385 the result is 16385 and the tip stays off.
  if ((n & tips) == 16384) {
    tip_ = n;
    lblTip_->setText(QString::fromStdString(err_.GetStringResource(n)));
    fCancel = false;
  } else {
    fCancel = true;
    hide();
    // Deletion waits for the event loop, so fCancel can still be read right after the call; the
    // window must be on the heap.
    deleteLater();
  }
}

void frmShowTip::cmdAction_Click() {
  // The handler's own failure (a ShowTips value that is no longer a number) is shown.
  try {
    if (chkDontShow_->isChecked()) {
      auto item = oConfig_.get_Item(zel::Variant("ShowTips"));
      item->put_Value(zel::Variant(item->get_Value().toI4() | tip_));
    }
  } catch (zel::ErrorRecord& e) {
    e.addCaller("frmShowTip.cmdAction_Click");
    err_.DisplayError(e, 0);
  }
  // Reached after a failed store too, so the window closes either way.
  accept();
}
