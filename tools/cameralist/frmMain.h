#pragma once
// korreg's one window: the current user's supported-camera list "Type_S" as one line of
// text (txtTypeS), stored back exactly as typed by Update (button cmdAction(0) or
// Tools > Update). The window's title stays "Form1".
#include <QMainWindow>

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QAction;

namespace korreg {
class modMain;
}

class frmMain : public QMainWindow {
 public:
  explicit frmMain(korreg::modMain& program, QWidget* parent = nullptr);

  // Stores the text box into "Type_S" unchanged and saves the list.
  void UpdateTypeS();

  QLineEdit* txtTypeS() const { return txtTypeS_; }
  QPushButton* cmdUpdate() const { return cmdAction0_; }
  QAction* mnuFileExit() const { return mnuFile0_; }
  QAction* mnuToolsUpdate() const { return mnuTools0_; }
  QAction* mnuHelpAbout() const { return mnuHelp1_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void Form_Load();
  void Form_Unload();
  void cmdAction_Click(int index);
  void mnuFile_Click(int index);
  void mnuTools_Click(int index);
  void mnuHelp_Click(int index);
  template <class F>
  void handler(const char* procedure, F&& f);

  korreg::modMain& program_;
  QLineEdit* txtTypeS_;
  QPushButton* cmdAction0_;
  QAction* mnuFile0_;
  QAction* mnuTools0_;
  QAction* mnuHelp1_;
  bool unloaded_ = false;
};
