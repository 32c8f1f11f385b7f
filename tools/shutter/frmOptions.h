#pragma once
// trigwell's options window: one text box (txtDir(0)) bound by its tag to the setting
// "TimelapseInterval". OK saves and hides the window, Apply saves, Cancel hides it without
// saving. Leaving the box expands its path tokens; nothing here checks the interval (a
// series start does).
#include <QDialog>

#include <string>

#include "automation/IDispatch.h"

class QLineEdit;
class QPushButton;

namespace zel {
class CUserErr;
class CMiscUtils;
}  // namespace zel

class frmOptions : public QDialog {
 public:
  frmOptions(zel::CUserErr& err, zel::CMiscUtils& utils, zel::IDispatch* settings, std::string programFile,
             QWidget* owner = nullptr);

  QLineEdit* txtDir(int index) const { return index == 0 ? txtDir0_ : nullptr; }
  QPushButton* cmdAction(int index) const { return cmdAction_[index]; }
  // The box's validation on leaving it.
  void txtDir_Validate(int index);

 private:
  void cmdAction_Click(int index);
  void save();

  zel::CUserErr& err_;
  zel::CMiscUtils& utils_;
  zel::IDispatch* settings_;
  std::string programFile_;
  QLineEdit* txtDir0_;
  QPushButton* cmdAction_[3];
};
