#pragma once
// trigwell's main window: trip the host's shutter once (cmdAction(0), Tools > Trip Shutter)
// or start and stop a series that trips it every "TimelapseInterval" seconds, with the
// seconds left to the next trip in the status panel "timeremaining". The series timer is
// the outside timer component; the countdown is a second timer of the same component,
// ticking every second, so both follow the clock in force (a test's ManualClock).
#include <QMainWindow>

#include <cstdint>

#include "ComponentObject.h"

class QAction;
class QLabel;
class QPushButton;

namespace trigwell {
class modMain;
}

class frmMain : public QMainWindow {
 public:
  explicit frmMain(trigwell::modMain& program, QWidget* parent = nullptr);
  ~frmMain() override;

  void SetUI(bool fEnable);
  void StartTimelapse();
  void StopTimelapse();

  QPushButton* cmdAction(int index) const { return cmdAction_[index]; }
  QAction* mnuFile(int index) const { return index == 0 ? mnuFile0_ : nullptr; }
  QAction* mnuTools(int index) const { return mnuTools_[index]; }
  QAction* mnuHelp(int index) const { return mnuHelp_[index]; }
  // The text of a status panel by its key ("timeremaining", "status").
  QString panelText(const QString& key) const;
  bool running() const { return m_fRunning; }
  std::int32_t remaining() const { return m_nRemaining; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Form_Load();
  void Form_Unload();
  void cmdAction_Click(int index);
  void mnuFile_Click(int index);
  void mnuTools_Click(int index);
  void mnuHelp_Click(int index);
  void oTimer_Timer();
  void tmrRemain_Timer();
  void setRemainEnabled(bool on);
  // The stored interval as a whole number of seconds (error 1000 when it is none).
  std::int32_t interval(bool check);
  template <class F>
  void handler(const char* procedure, F&& f);

  trigwell::modMain& program_;
  QPushButton* cmdAction_[3];
  QAction* mnuFile0_;
  QAction* mnuTools_[5];
  QAction* mnuHelp_[2];
  QLabel* panelRemaining_;
  QLabel* panelStatus_;
  bool m_fRunning = false;
  std::int32_t m_nRemaining = 0;
  ComponentObject oTimer;
  ComponentObject tmrRemain;
  bool unloaded_ = false;
};
