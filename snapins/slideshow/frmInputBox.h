#pragma once
// The input box: a prompt, one text box with a default answer, OK and Cancel. ask() shows it
// modally and gives the text typed, or "" when the user cancelled (as the runtime's input box
// answers). Whole-program tests answer it as the window "InputBox":
// `InputBox set:txtInput=3 click:cmdOK`.
#include <QDialog>

#include <string>

class QLabel;
class QLineEdit;

class frmInputBox : public QDialog {
 public:
  frmInputBox(const QString& prompt, const QString& title, const QString& defaultText, QWidget* owner = nullptr);

  static std::string ask(const std::string& prompt, const std::string& title, const std::string& defaultText,
                         QWidget* owner = nullptr);

  QLineEdit* txtInput() const { return txtInput_; }

 private:
  QLabel* lblPrompt_;
  QLineEdit* txtInput_;
};
