/*
 * Builds a modal two-field window in code and records in boolOK how it was left. Both buttons lead
 * to one handler, told apart by index, and the texts stay in the public line edits for the caller
 * to read after the window closes.
 */
#include "frmAddEditCameraModel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "CUserErr.h"
#include "WindowHandlers.h"

frmAddEditCameraModel::frmAddEditCameraModel(zel::CUserErr& err, QWidget* owner) : QDialog(owner), err_(err) {
  setObjectName("frmAddEditCameraModel");
  setProperty("borderStyle", 3);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setWindowTitle("237");
  setModal(true);
  auto* lblModel = new QLabel("238", this);
  lblModel->setObjectName("lblModel");
  txtModel = new QLineEdit(this);
  txtModel->setObjectName("txtModel");
  auto* lblProgID = new QLabel("239", this);
  lblProgID->setObjectName("lblProgID");
  txtProgID = new QLineEdit(this);
  txtProgID->setObjectName("txtProgID");
  txtProgID->setMinimumWidth(280);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  const char* captions[2] = {"240", "241"};
  for (int i = 0; i < 2; ++i) {
    auto* b = new QPushButton(captions[i], this);
    b->setObjectName("cmdAction");
    b->setProperty("index", i);
    // Enter presses the OK button; with autoDefault off, focus on the other button does not take
    // that role over.
    b->setDefault(i == 0);
    b->setAutoDefault(false);
    buttons->addWidget(b);
    connect(b, &QPushButton::clicked, this, [this, i] { cmdAction_Click(i); });
  }
  auto* layout = new QGridLayout(this);
  layout->addWidget(lblModel, 0, 0);
  layout->addWidget(txtModel, 1, 0);
  layout->addWidget(lblProgID, 2, 0);
  layout->addWidget(txtProgID, 3, 0);
  layout->addLayout(buttons, 4, 0);
  // Runs last because it works on the whole form, whose labels and buttons must exist by then.
  zel::runHandler(err_, "frmAddEditCameraModel.Form_Load", [&] { err_.LoadResStringsForm(this); });
}

void frmAddEditCameraModel::cmdAction_Click(int index) {
  zel::runHandler(err_, "frmAddEditCameraModel.cmdAction_Click", [&] {
    if (index == 0) {
      // A model without a name could never be chosen again: refused, the window stays.
      if (txtModel->text().trimmed().isEmpty()) err_.Raise(1010);
      boolOK = true;
      hide();
      done(Accepted);
    } else {
      boolOK = false;
      hide();
      // Calls done() directly, since reject() is overridden to do nothing and would not end
      // exec().
      done(Rejected);
    }
  });
}
