/*
 * Lays out a small modal dialog and returns its answer as a plain string. The constructor wires OK
 * and Cancel to the dialog's accept and reject, and ask() turns that result into the text or an
 * empty string.
 */
#include "frmInputBox.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

frmInputBox::frmInputBox(const QString& prompt, const QString& title, const QString& defaultText, QWidget* owner)
    : QDialog(owner) {
  setObjectName("InputBox");
  setWindowTitle(title);
  auto* grid = new QGridLayout(this);
  lblPrompt_ = new QLabel(prompt, this);
  lblPrompt_->setObjectName("lblPrompt");
  lblPrompt_->setWordWrap(true);
  txtInput_ = new QLineEdit(defaultText, this);
  txtInput_->setObjectName("txtInput");
  // The default answer starts selected, so typing replaces it.
  txtInput_->selectAll();
  auto* ok = new QPushButton(tr("OK"), this);
  ok->setObjectName("cmdOK");
  ok->setDefault(true);
  auto* cancel = new QPushButton(tr("Cancel"), this);
  cancel->setObjectName("cmdCancel");
  grid->addWidget(lblPrompt_, 0, 0, 2, 1, Qt::AlignTop);
  grid->addWidget(ok, 0, 1);
  grid->addWidget(cancel, 1, 1);
  grid->addWidget(txtInput_, 2, 0, 1, 2);
  // Extra width goes to the prompt's column; the buttons keep theirs.
  grid->setColumnStretch(0, 1);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  setMinimumWidth(360);
}

std::string frmInputBox::ask(const std::string& prompt, const std::string& title, const std::string& defaultText,
                             QWidget* owner) {
  frmInputBox box(QString::fromStdString(prompt), QString::fromStdString(title), QString::fromStdString(defaultText),
                  owner);
  // exec() runs an event loop, so the caller's state may have changed by the time it returns. An
  // empty text confirmed with OK looks the same to the caller as Cancel.
  if (box.exec() != QDialog::Accepted) return {};
  return box.txtInput()->text().toStdString();
}
