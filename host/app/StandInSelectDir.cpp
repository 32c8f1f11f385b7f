/*
 * Lets the user type or browse for a folder and keeps the outcome for the caller, who sets the
 * label and folder first and afterwards reads boolCancelled and folder(). OK, browsing and the end
 * of editing all pass the text through completeFolder.
 */
#include "StandInSelectDir.h"

#include "FormsRuntime.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

StandInSelectDir::StandInSelectDir(const QString& caption, const QString& ok, const QString& cancel,
                                   QWidget* parent)
    : QDialog(parent) {
  setObjectName("frmSelectDir");
  setWindowTitle(caption);
  setModal(true);
  lbl_ = new QLabel(this);
  lbl_->setObjectName("lbl");
  txtDir_ = new QLineEdit(this);
  txtDir_->setObjectName("txtDir");
  txtDir_->setMinimumWidth(360);
  auto* cmdOK = new QPushButton(ok, this);
  cmdOK->setObjectName("cmdOK");
  cmdOK->setDefault(true);
  auto* cmdCancel = new QPushButton(cancel, this);
  cmdCancel->setObjectName("cmdCancel");
  auto* cmdBrowse = new QPushButton("...", this);
  cmdBrowse->setObjectName("cmdBrowse");
  auto* row = new QHBoxLayout;
  row->addWidget(txtDir_);
  row->addWidget(cmdBrowse);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lbl_);
  layout->addLayout(row);
  layout->addLayout(buttons);
  connect(cmdOK, &QPushButton::clicked, this, [this] {
    // boolCancelled starts as true, so a new dialog closed without either button counts as
    // cancelled.
    boolCancelled = false;
    // Done before accept() so that the caller reads the completed text; a blank folder is accepted
    // too.
    completeFolder();
    accept();
  });
  connect(cmdCancel, &QPushButton::clicked, this, [this] {
    boolCancelled = true;
    reject();
  });
  connect(cmdBrowse, &QPushButton::clicked, this, [this] {
    QString chosen = zel::forms::browseForFolder(this, "Select a Local Web Root folder", txtDir_->text().trimmed());
    // An empty result keeps the text already there.
    if (!chosen.isEmpty()) txtDir_->setText(chosen);
    completeFolder();
  });
  connect(txtDir_, &QLineEdit::editingFinished, this, [this] { completeFolder(); });
}

void StandInSelectDir::setLabel(const QString& text) { lbl_->setText(text); }
void StandInSelectDir::setFolder(const QString& folder) { txtDir_->setText(folder); }
QString StandInSelectDir::folder() const { return txtDir_->text(); }

void StandInSelectDir::completeFolder() {
  QString t = txtDir_->text();
  // "/home/pics" becomes "/home/pics/", while a text ending in either slash stays as it is, so
  // repeated calls add nothing more. Blank text is left alone, since a lone "/" would name the
  // root folder.
  if (!t.trimmed().isEmpty() && !t.endsWith('/') && !t.endsWith('\\')) txtDir_->setText(t + "/");
}
