#pragma once
// The camera-model window: a sorted drop-down list (cmb) of the model names of the model
// table, the entry named strCameraModel preselected; OK (cmdAction) takes the chosen entry
// into strCameraModel and hides the window, or shows error 1009 while nothing is chosen.
// The window has no close box: OK is its only way out.
#include <QDialog>

#include <string>
#include <vector>

class QComboBox;

namespace zel {
class CUserErr;
}

class frmSelectCameraBrand : public QDialog {
 public:
  // oModels: the model names in the model table's order.
  frmSelectCameraBrand(zel::CUserErr& err, std::vector<std::string> oModels, std::string strCameraModel,
                       QWidget* owner = nullptr);

  std::vector<std::string> oModels;
  std::string strCameraModel;
  QComboBox* cmb() const { return cmb_; }

 protected:
  void reject() override {}  // no close box, Esc does nothing

 private:
  void Form_Load();
  void cmdAction_Click();

  zel::CUserErr& err_;
  QComboBox* cmb_;
};
