#pragma once
// The camera information window: the camera's power-save timeouts (no host, host, LCD), its
// ID, its LCD brightness (a slider 1 to 7) and its clock, which "Sync to PC" sets to the
// computer's time at once. Modal; "Update" (cmdAction(0), default, also Enter in any field)
// leaves Cancel False, "Done" (cmdAction(1)) and the title-bar close leave it True. The
// opener fills the fields before showing and writes them back after "Update".
#include <QDialog>

#include "automation/Clock.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace zel {
class CApplication;
class CUserErr;
}  // namespace zel

class frmViewCameraInfo : public QDialog {
 public:
  frmViewCameraInfo(zel::CUserErr& err, zel::CApplication& app, QWidget* owner = nullptr,
                    zel::Clock& clock = zel::Clock::current());

  // An automation date as a general date in the user's regional format: short date and
  // long time, each left out when it is zero.
  static QString GeneralDate(double date);

  bool Cancel = false;
  QLineEdit* txtCameraTimeout;
  QLineEdit* txtCameraTimeoutHost;
  QLineEdit* txtCameraTimeoutLCD;
  QLineEdit* txtCameraID;
  QSlider* sldrLCDBrightness;
  QLabel* lblCameraTime;
  QPushButton* cmdAction[3];

 protected:
  void reject() override;  // title-bar close and Esc: as "Done"

 private:
  void cmdAction_Click(int index);

  zel::CUserErr& err_;
  zel::CApplication& app_;
  zel::Clock& clock_;
};
