#pragma once
// The timelapse dialog: capture interval, start date and time, optional stop date and time,
// optional stop after a number of photos, the daily period, webcam upload (FTP or a local
// folder) and whether the capture time counts into the interval. Modal; "&Start"
// (cmdAction(0), default) and "&Cancel" (cmdAction(1)) hide it and leave boolCancel False or
// True; the title-bar close counts as "&Cancel", so no unfilled box is ever taken.
//
// Each date, time and period box is checked when it loses the focus (the error is shown and
// the focus goes back) and when it holds its full length (then the focus moves on); a box
// that passes is rewritten as "00" ("0000" for a year).
#include <QDialog>

#include <array>
#include <string>
#include <vector>

#include "SettingsTexts.h"
#include "com/Date.h"
#include "automation/Clock.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace zel {
class CUserErr;
}

class frmTimelapse : public QDialog {
 public:
  // "now" and "today" come from clock.
  explicit frmTimelapse(zel::CUserErr& err, QWidget* owner = nullptr, zel::Clock& clock = zel::Clock::current());

  using Boxes = std::vector<QLineEdit*>;
  // The five conversions between the boxes and date-time values. Each shows its own errors
  // (then returns its empty value).
  void LoadTime(const Boxes& txt, zel::Date dateTime);
  void LoadShortTimeFromString(const Boxes& txt, const std::string& sHHMM);
  zel::Date UnloadTime(const Boxes& txt);
  zel::Date UnloadShortTime(const Boxes& txt);
  std::string UnloadShortTimeAsString(const Boxes& txt);

  bool boolCancel = false;

  QCheckBox* chkIncludeCaptureTime;
  QCheckBox* chkWebCam;
  QCheckBox* chkLocalWebCam;
  QCheckBox* chkStopAt;
  QCheckBox* chkStopAfter;
  QLineEdit* txtInterval;
  QLineEdit* txtStopAfterPhotos;
  Boxes txtStartTime, txtStopTime, txtPeriodStart, txtPeriodStop;
  QPushButton* cmdAction[2];

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;
  void reject() override;  // title-bar close and Esc: as "&Cancel"

 private:
  struct BoxInfo {
    const Boxes* array;
    int index;
    zel::settingstexts::BoxKind kind;
    const char* procedure;  // "frmTime.txtStartTime"
    QLineEdit* next;        // where the focus goes once the box is full and taken
  };
  bool checkBox(QLineEdit* box);
  bool checkInterval();
  void boxChanged(QLineEdit* box);
  void cmdAction_Click(int index);
  const BoxInfo* info(QObject* box) const;
  void widenToTexts();

  zel::CUserErr& err_;
  zel::Clock& clock_;
  bool boolLoading_ = false;
  bool rewriting_ = false;
  std::vector<std::pair<QLineEdit*, BoxInfo>> boxes_;
};
