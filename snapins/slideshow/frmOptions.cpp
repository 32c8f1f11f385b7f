/*
 * Builds the options dialog in its constructor and moves values between its boxes and the
 * program's settings. Widgets carry tags: string numbers, whose captions LoadResStringsForm fills
 * in, or setting names, which TagBinder uses to load the boxes and later to save them. Leaving a
 * box checks or rewrites its text at once, but nothing is stored until OK or Apply, where
 * cmdAction_Click lets ApplyChanges run after numbersValid has passed both number boxes.
 */
#include "frmOptions.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

#include <cmath>

#include "FileOpenDialog.h"
#include "FormsRuntime.h"
#include "TagBinder.h"
#include "automation/Conversion.h"
#include "automation/SafeArray.h"
#include "modMain.h"

namespace {

// Positions are written in twips and rounded to the nearest pixel; at 15 twips per pixel, 120
// twips give 8 pixels.
int px(double twips) { return static_cast<int>(std::lround(twips / zel::forms::twipsPerPixelX())); }
int py(double twips) { return static_cast<int>(std::lround(twips / zel::forms::twipsPerPixelY())); }

}  // namespace

frmOptions::frmOptions(slidora::modMain& program, QWidget* owner) : QDialog(owner), program_(program) {
  setObjectName("frmOptions");
  setWindowTitle("21");
  zel::forms::setTag(this, "21");
  setModal(true);
  // Wider than designed by 600 twips, so the check box's question shows whole.
  setFixedSize(px(7785), py(4215));

  auto* tab = new QTabWidget(this);
  tab->setObjectName("SSTab1");
  tab->setGeometry(px(120), py(120), px(7455), py(3375));
  auto* page = new QWidget;
  tab->addTab(page, "25");
  auto* frame = new QGroupBox("26", page);
  frame->setObjectName("Frame6");
  zel::forms::setTag(frame, "26");
  // The 480 twips count from the top of the tab widget, while the frame's parent is the page below
  // the tab bar, so the bar's height is taken off.
  frame->setGeometry(px(120), py(480) - tab->tabBar()->sizeHint().height(), px(7215), py(2775));
  auto label = [&](const char* name, int index, const char* number, double left, double top) {
    auto* l = new QLabel(number, frame);
    l->setObjectName(name);
    // A negative index marks a label that stands alone and gets no index property.
    if (index >= 0) l->setProperty("index", index);
    zel::forms::setTag(l, number);
    l->move(px(left), py(top));
    l->adjustSize();
  };
  const char* settingOf[2] = {"DisplayDuration", "DisplayInterval"};
  label("lbl", 0, "111", 120, 360);
  label("lbl", 1, "112", 120, 1080);
  for (int i = 0; i < 2; ++i) {
    txtInterval_[i] = new QLineEdit("1", frame);
    txtInterval_[i]->setObjectName("txtInterval");
    txtInterval_[i]->setProperty("index", i);
    zel::forms::setTag(txtInterval_[i], settingOf[i]);
    // The boxes land at 600 and 1320 twips, each 240 below its label at 360 or 1080.
    txtInterval_[i]->setGeometry(px(120), py(600 + 720 * i), px(1695), py(285));
    connect(txtInterval_[i], &QLineEdit::editingFinished, this, [this, i] { txtInterval_Validate(i); });
  }
  check3_ = new QCheckBox("291", frame);
  check3_->setObjectName("Check3");
  zel::forms::setTag(check3_, "AutoShowFirstImage");
  check3_->setGeometry(px(2400), py(600), px(4695), py(255));
  label("Label1", -1, "116", 120, 1800);
  txtDir0_ = new QLineEdit(frame);
  txtDir0_->setObjectName("txtDir");
  txtDir0_->setProperty("index", 0);
  zel::forms::setTag(txtDir0_, "Editor");
  txtDir0_->setGeometry(px(120), py(2040), px(6735), py(285));
  connect(txtDir0_, &QLineEdit::editingFinished, this, [this] { txtDir_Validate(0); });
  cmdFileOpen0_ = new QPushButton("...", frame);
  cmdFileOpen0_->setObjectName("cmdFileOpen");
  cmdFileOpen0_->setProperty("index", 0);
  // Push buttons in a QDialog are auto-default unless told otherwise; turning that off here keeps
  // Enter on the OK button when the focus is on this one.
  cmdFileOpen0_->setAutoDefault(false);
  cmdFileOpen0_->setGeometry(px(6840), py(2040), px(255), py(255));
  connect(cmdFileOpen0_, &QPushButton::clicked, this, [this] { cmdFileOpen_Click(0); });

  const char* texts[] = {"22", "23", "24"};
  for (int i = 0; i < 3; ++i) {
    cmdAction_[i] = new QPushButton(texts[i], this);
    cmdAction_[i]->setObjectName("cmdAction");
    cmdAction_[i]->setProperty("index", i);
    zel::forms::setTag(cmdAction_[i], texts[i]);
    // The buttons start at 3840, 5160 and 6480 twips; the last ends at 7695, inside the window's
    // 7785.
    cmdAction_[i]->setGeometry(px(3840 + 1320 * i), py(3720), px(1215), py(375));
    cmdAction_[i]->setAutoDefault(false);
    connect(cmdAction_[i], &QPushButton::clicked, this, [this, i] { cmdAction_Click(i); });
  }
  cmdAction_[0]->setDefault(true);
  // Each call puts its second widget right after its first, so the chain has to be built from
  // front to back.
  setTabOrder(txtInterval_[0], txtInterval_[1]);
  setTabOrder(txtInterval_[1], txtDir0_);
  setTabOrder(txtDir0_, cmdFileOpen0_);
  setTabOrder(cmdFileOpen0_, check3_);
  setTabOrder(check3_, tab);
  setTabOrder(tab, cmdAction_[0]);
  setTabOrder(cmdAction_[0], cmdAction_[1]);
  setTabOrder(cmdAction_[1], cmdAction_[2]);

  // An error in one step skips the steps after it, but it is shown here and the constructor still
  // completes.
  try {
    program_.err().LoadResStringsForm(this);
    if (auto s = program_.err().GetStringResource(25); !s.empty()) tab->setTabText(0, QString::fromStdString(s));
    // The labels were sized for their numbers, so they are measured again now that the texts have
    // changed.
    for (QLabel* l : findChildren<QLabel*>()) l->adjustSize();
    zel::forms::TagBinder::load(this, program_.settings().get());
  } catch (const zel::ErrorRecord& e) {
    program_.err().DisplayError(e, 0);
  }
}

// Raises 1003 with the refused text as its data and catches it on the spot to show it. The text
// stays in the box and the focus is not held, which is why numbersValid asks again before saving.
void frmOptions::txtInterval_Validate(int index) {
  QLineEdit* box = txtInterval_[index];
  const std::string text = box->text().toStdString();
  if (!zel::Conversion::parseNumber(text)) {
    try {
      program_.err().Raise(1003, "", "", "", 0,
                           zel::Variant(zel::SafeArray::of(zel::VT_VARIANT, {zel::Variant(text)})));
    } catch (const zel::ErrorRecord& e) {
      program_.err().DisplayError(e, 0);
    }
    return;
  }
  // Only the first box gets a leading zero: ".5" becomes "0.5", while "-.5" stays as typed.
  if (index == 0 && !text.empty() && text.front() == '.') box->setText("0" + box->text());
}

void frmOptions::txtDir_Validate(int index) {
  if (index != 0) return;
  try {
    const std::string expanded =
        program_.misc().SubstitutePathTokens(txtDir0_->text().toStdString(), program_.programFolder());
    // QLineEdit::setText drops the undo history and moves the cursor, so the box is left alone
    // when expansion changes nothing.
    if (expanded != txtDir0_->text().toStdString()) txtDir0_->setText(QString::fromStdString(expanded));
  } catch (const zel::ErrorRecord& e) {
    program_.err().DisplayError(e, 0);
  }
}

void frmOptions::cmdFileOpen_Click(int index) {
  if (index != 0) return;
  // Cancel, or any failure once the dialog is open, leaves the box as it is and says nothing.
  try {
    // No start folder or file; "Programs" are the executable files of the system's form.
    const QString chosen = zel::forms::fileOpenDialog(this, "Open", "Programs|*|All files|*",
                                                      zel::forms::cdlOFNFileMustExist);
    // An empty result is a cancelled dialog. Setting the text does not emit editingFinished, so
    // txtDir_Validate does not run on the chosen path here.
    if (!chosen.isEmpty()) txtDir0_->setText(chosen);
  } catch (...) {
  }
}

// Stops at the first box that fails, so two bad boxes give one message per attempt.
bool frmOptions::numbersValid() {
  for (int i = 0; i < 2; ++i)
    if (!zel::Conversion::parseNumber(txtInterval_[i]->text().toStdString())) {
      txtInterval_Validate(i);  // shows 1003 with the text
      return false;
    }
  return true;
}

void frmOptions::ApplyChanges() {
  zel::forms::TagBinder::save(this, program_.settings().get(),
                              [this](const zel::ErrorRecord& e) { program_.err().DisplayError(e, 0); });
}

void frmOptions::cmdAction_Click(int index) {
  // Reset on every press, so an earlier Cancel does not linger when the same window is used again.
  bCancel = false;
  if (index == 2) {
    bCancel = true;
    hide();
    reject();
    return;
  }
  if (!numbersValid()) return;  // nothing stored, the window stays for a correction
  ApplyChanges();
  // Index 1, Apply, has saved by now and leaves the window open.
  if (index == 0) {
    hide();
    accept();
  }
}
