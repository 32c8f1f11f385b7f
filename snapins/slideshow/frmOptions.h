#pragma once
// Slidora's options window: the display duration and interval (txtInterval(0), (1)), the
// editor (txtDir(0) with its "..." button cmdFileOpen(0)) and whether the first picture is
// shown at once (Check3), each bound by its tag to the setting of that name. OK applies and
// hides the window, Apply applies, Cancel hides it without writing. Applying refuses a
// duration or interval that is not a number (message 1003, nothing stored), so no show start
// can meet one later.
#include <QDialog>

#include <functional>
#include <string>

#include "automation/IDispatch.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace slidora {
class modMain;
}

class frmOptions : public QDialog {
 public:
  explicit frmOptions(slidora::modMain& program, QWidget* owner = nullptr);

  QLineEdit* txtInterval(int index) const { return txtInterval_[index]; }
  QLineEdit* txtDir(int index) const { return index == 0 ? txtDir0_ : nullptr; }
  QCheckBox* Check3() const { return check3_; }
  QPushButton* cmdAction(int index) const { return cmdAction_[index]; }
  QPushButton* cmdFileOpen(int index) const { return index == 0 ? cmdFileOpen0_ : nullptr; }
  bool bCancel = false;

  void cmdAction_Click(int index);
  void cmdFileOpen_Click(int index);
  void txtDir_Validate(int index);
  void txtInterval_Validate(int index);

 private:
  // False (after showing 1003) when a number box holds no number.
  bool numbersValid();
  void ApplyChanges();

  slidora::modMain& program_;
  QLineEdit* txtInterval_[2];
  QLineEdit* txtDir0_;
  QCheckBox* check3_;
  QPushButton* cmdFileOpen0_;
  QPushButton* cmdAction_[3];
};
