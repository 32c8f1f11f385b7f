/*
 * Asks for one camera model out of a list of names. strCameraModel carries the value both ways: it
 * selects the starting entry in Form_Load and is overwritten by cmdAction_Click. Leaving the
 * dialog any other way keeps the old value.
 */
#include "frmSelectCameraBrand.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "CUserErr.h"
#include "WindowHandlers.h"

frmSelectCameraBrand::frmSelectCameraBrand(zel::CUserErr& err, std::vector<std::string> models,
                                           std::string current, QWidget* owner)
    : QDialog(owner), oModels(std::move(models)), strCameraModel(std::move(current)), err_(err) {
  setObjectName("frmSelectCameraBrand");
  setProperty("borderStyle", 3);
  // CustomizeWindowHint with only the title hint leaves the title bar without a close button.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setWindowTitle("233");
  setModal(true);
  auto* lbl = new QLabel("235", this);
  lbl->setObjectName("lbl");
  cmb_ = new QComboBox(this);
  cmb_->setObjectName("cmb");
  cmb_->setMinimumWidth(240);
  auto* cmdAction = new QPushButton("234", this);
  cmdAction->setObjectName("cmdAction");
  cmdAction->setDefault(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lbl);
  layout->addWidget(cmb_);
  layout->addWidget(cmdAction, 0, Qt::AlignRight);
  connect(cmdAction, &QPushButton::clicked, this, [this] { cmdAction_Click(); });
  Form_Load();
}

void frmSelectCameraBrand::Form_Load() {
  zel::runHandler(err_, "frmSelectCameraBrand.Form_Load", [&] {
    err_.LoadResStringsForm(this);
    cmb_->clear();
    cmb_->setCurrentIndex(-1);
    for (const std::string& name : oModels) {
      // A sorted list: each name goes to its place in case-insensitive order.
      const QString text = QString::fromStdString(name);
      // Names equal except for case keep their incoming order, because the search passes equal
      // entries. "Beta", "alpha", "Gamma" go in at 0, 0 and 2, giving alpha, Beta, Gamma.
      int at = 0;
      while (at < cmb_->count() && QString::compare(cmb_->itemText(at), text, Qt::CaseInsensitive) <= 0) ++at;
      cmb_->insertItem(at, text);
      if (name == strCameraModel) cmb_->setCurrentIndex(at);
    }
    // Qt selects the first item put into an empty combo box by itself, so a selection that does
    // not match strCameraModel is removed.
    if (cmb_->currentIndex() >= 0 && cmb_->currentText().toStdString() != strCameraModel) cmb_->setCurrentIndex(-1);
  });
}

void frmSelectCameraBrand::cmdAction_Click() {
  zel::runHandler(err_, "frmSelectCameraBrand.cmdAction_Click", [&] {
    // Error 1009 is raised before strCameraModel is touched.
    if (cmb_->currentIndex() < 0) err_.Raise(1009);
    strCameraModel = cmb_->currentText().toStdString();
    hide();
    done(Accepted);
  });
}
