#pragma once
// The folder window: a label set by the caller, the folder text (txtDir) and the buttons
// cmdAction(0) "OK" (default), cmdAction(1) "Cancel" (Esc) and cmdAction(2) "..." (the folder
// dialog). OK and Cancel set boolCancelled and hide the window; the caller reads it and the
// text, then unloads the window.
//
// The folder rule, run after "..." and whenever the text is validated: a text that is not
// blank and ends with neither "/" nor "\" gets a "/" appended.
#include <QDialog>

#include <string>

class QLabel;
class QLineEdit;

namespace zel {
class CUserErr;
class CMiscUtils;
}  // namespace zel

class frmSelectDir : public QDialog {
 public:
  frmSelectDir(zel::CUserErr& err, zel::CMiscUtils& utils, QWidget* owner = nullptr);

  QLabel* lbl;
  QLineEdit* txtDir;
  bool boolCancelled = false;

  // The folder rule on a text.
  static QString withFinalSeparator(const QString& text);

 protected:
  void reject() override;  // Esc: Cancel

 private:
  void cmdAction_Click(int index);
  void txtDir_Validate();

  zel::CUserErr& err_;
  zel::CMiscUtils& utils_;
};
