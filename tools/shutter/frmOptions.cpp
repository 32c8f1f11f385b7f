/*
 * Builds a fixed-size modal dialog around one text box and lets TagBinder carry values between the
 * tagged controls and the settings object it was given. Loading comes at the end of the
 * constructor, once the controls and their tags exist; saving happens on OK or Apply. Error
 * records met on the way are shown through err_ and the dialog carries on.
 */
#include "frmOptions.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

#include <cmath>
#include <filesystem>

#include "CMiscUtils.h"
#include "CUserErr.h"
#include "FormsRuntime.h"
#include "TagBinder.h"

namespace {

int px(double twips) { return static_cast<int>(std::lround(twips / zel::forms::twipsPerPixelX())); }
int py(double twips) { return static_cast<int>(std::lround(twips / zel::forms::twipsPerPixelY())); }

}  // namespace

frmOptions::frmOptions(zel::CUserErr& err, zel::CMiscUtils& utils, zel::IDispatch* settings,
                       std::string programFile, QWidget* owner)
    : QDialog(owner), err_(err), utils_(utils), settings_(settings), programFile_(std::move(programFile)) {
  setObjectName("frmOptions");
  setWindowTitle("21");
  zel::forms::setTag(this, "21");
  setModal(true);
  setFixedSize(px(7185), py(4215));

  auto* tab = new QTabWidget(this);
  tab->setObjectName("SSTab1");
  tab->setGeometry(px(120), py(120), px(6855), py(3375));
  auto* page = new QWidget;
  tab->addTab(page, "25");
  auto* frame = new QGroupBox("26", page);
  frame->setObjectName("Frame6");
  zel::forms::setTag(frame, "26");
  // The top is measured from the tab widget, but the frame's parent is the page below the tab bar,
  // hence the bar's height is taken off.
  frame->setGeometry(px(120), py(480) - tab->tabBar()->sizeHint().height(), px(6615), py(2775));
  auto* label = new QLabel("27", frame);
  label->setObjectName("Label1");
  zel::forms::setTag(label, "27");
  label->move(px(120), py(360));
  txtDir0_ = new QLineEdit(frame);
  txtDir0_->setObjectName("txtDir");
  txtDir0_->setProperty("index", 0);
  // Unlike the numeric tags around it, this one names the setting that load and save use.
  zel::forms::setTag(txtDir0_, "TimelapseInterval");
  txtDir0_->setGeometry(px(120), py(600), px(6135), py(285));

  const char* texts[] = {"22", "23", "24"};
  for (int i = 0; i < 3; ++i) {
    cmdAction_[i] = new QPushButton(texts[i], this);
    cmdAction_[i]->setObjectName("cmdAction");
    cmdAction_[i]->setProperty("index", i);
    zel::forms::setTag(cmdAction_[i], texts[i]);
    // Left edges are 3240, 4560 and 5880 twips; the last button ends at 7095, inside the 7185 wide
    // dialog.
    cmdAction_[i]->setGeometry(px(3240 + 1320 * i), py(3720), px(1215), py(375));
    // Buttons in a QDialog are auto-default otherwise, and one with the focus would take Enter
    // away from OK.
    cmdAction_[i]->setAutoDefault(false);
    connect(cmdAction_[i], &QPushButton::clicked, this, [this, i] { cmdAction_Click(i); });
  }
  cmdAction_[0]->setDefault(true);
  connect(txtDir0_, &QLineEdit::editingFinished, this, [this] { txtDir_Validate(0); });

  try {
    utils_.LoadResStringsForm(this);
    // The tab's caption is a text number as well.
    if (auto s = utils_.GetStringResource(25); !s.empty()) tab->setTabText(0, QString::fromStdString(s));
    zel::forms::TagBinder::load(this, settings_);
  } catch (const zel::ErrorRecord& e) {
    err_.DisplayError(e, 0);
  }
}

void frmOptions::txtDir_Validate(int index) {
  if (index != 0) return;
  try {
    const std::string folder = std::filesystem::path(programFile_).parent_path().string();
    const std::string expanded = utils_.SubstitutePathTokens(txtDir0_->text().toStdString(), folder);
    // Written only when expansion changed something, because setText moves the cursor and clears
    // the undo history. It does not emit editingFinished, so this does not call itself.
    if (expanded != txtDir0_->text().toStdString()) txtDir0_->setText(QString::fromStdString(expanded));
  } catch (const zel::ErrorRecord& e) {
    err_.DisplayError(e, 0);
  }
}

void frmOptions::save() {
  zel::forms::TagBinder::save(this, settings_, [this](const zel::ErrorRecord& e) { err_.DisplayError(e, 0); });
}

void frmOptions::cmdAction_Click(int index) {
  if (index == 0) {
    // save() reports no result, so OK closes the dialog even after an error was shown through its
    // callback.
    save();
    hide();
    accept();
  } else if (index == 1) {
    save();
  } else {
    hide();
    reject();
  }
}
