#pragma once
// The folder choice of the download-all road (window name frmSelectDir): a label, the
// folder text (txtDir) and the buttons OK (cmdOK), Cancel (cmdCancel) and "..." (cmdBrowse).
// The text gets a final "/" when it is not blank and lacks one.
#include <QDialog>

class QLabel;
class QLineEdit;

class StandInSelectDir : public QDialog {
 public:
  StandInSelectDir(const QString& caption, const QString& ok, const QString& cancel, QWidget* parent = nullptr);
  void setLabel(const QString& text);
  void setFolder(const QString& folder);
  QString folder() const;
  bool boolCancelled = true;

 private:
  void completeFolder();
  QLabel* lbl_;
  QLineEdit* txtDir_;
};
