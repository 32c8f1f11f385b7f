#pragma once
// The add/edit model window: the model name (txtModel) and the ProgID of the camera-module
// class that drives it (txtProgID). OK (cmdAction(0)) confirms the texts and hides the
// window; a blank model name shows error 1010 and the window stays. Cancel (cmdAction(1))
// hides it. The ProgID is kept as typed; creating the class later refuses what is unsafe.
#include <QDialog>

class QLineEdit;

namespace zel {
class CUserErr;
}

class frmAddEditCameraModel : public QDialog {
 public:
  explicit frmAddEditCameraModel(zel::CUserErr& err, QWidget* owner = nullptr);

  QLineEdit* txtModel;
  QLineEdit* txtProgID;
  bool boolOK = false;  // left through OK

 protected:
  void reject() override {}  // no close box, Esc does nothing

 private:
  void cmdAction_Click(int index);
  zel::CUserErr& err_;
};
