#pragma once
// The tip window: tip n (its text is string n of the host's table) is shown when
// (n And ShowTips) = 16384; "Don't show this tip again." adds n to ShowTips when OK is
// pressed. ShowTip prepares the window or, when the tip is off, sets fCancel and unloads it.
#include <QDialog>

#include <cstdint>

class QCheckBox;
class QLabel;

namespace zel {
class CUserErr;
class _Settings;
}  // namespace zel

class frmShowTip : public QDialog {
 public:
  frmShowTip(zel::CUserErr& err, zel::_Settings& oConfig, QWidget* parent = nullptr);

  // Errors (a ShowTips value that is not a number) reach the caller.
  void ShowTip(std::int32_t nTipNumber);
  bool fCancel = false;

 private:
  void cmdAction_Click();

  zel::CUserErr& err_;
  zel::_Settings& oConfig_;
  std::int32_t tip_ = 0;
  QLabel* lblTip_;
  QCheckBox* chkDontShow_;
};
