/*
 * Lets the user pick one camera from a two-dimensional array and hands back its identifier as a
 * string. The caller constructs the dialog, fills it with LoadCameras, runs it and then reads
 * CameraID. The identifier travels in each row's user data, from which cmdAction_Click takes it,
 * so the visible text plays no part in the result.
 */
#include "frmSelectCamera.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "CUserErr.h"
#include "FormsRuntime.h"
#include "WindowHandlers.h"
#include "automation/SafeArray.h"

frmSelectCamera::frmSelectCamera(zel::CUserErr& err, QWidget* owner) : QDialog(owner), err_(err) {
  setObjectName("frmSelectCamera");
  setProperty("borderStyle", 3);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowTitle("260");
  setModal(true);
  auto* lbl = new QLabel("260", this);
  lbl->setObjectName("lbl");
  lv_ = new QTreeWidget(this);
  lv_->setObjectName("lv");
  lv_->setRootIsDecorated(false);
  lv_->setColumnCount(2);
  lv_->setHeaderLabels({"ID", "Type"});
  zel::forms::setElementTag({lv_, 0}, "264");
  zel::forms::setElementTag({lv_, 1}, "263");
  auto* cmdAction = new QPushButton("262", this);
  cmdAction->setObjectName("cmdAction");
  cmdAction->setProperty("index", 0);
  cmdAction->setDefault(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lbl);
  layout->addWidget(lv_);
  layout->addWidget(cmdAction, 0, Qt::AlignRight);
  connect(cmdAction, &QPushButton::clicked, this, [this] { cmdAction_Click(); });
  zel::runHandler(err_, "frmSelectCamera.Form_Load", [&] {
    err_.LoadResStringsForm(this);
    zel::forms::setColumnWidth(lv_, 0, 4410);
    zel::forms::setColumnWidth(lv_, 1, 2646);
    CameraID.clear();
  });
  // The list is at least as wide as its two columns, with room for a vertical scroll bar
  // (many cameras), so it never needs a horizontal one; the window grows with it.
  lv_->setMinimumWidth(lv_->columnWidth(0) + lv_->columnWidth(1) + 2 * lv_->frameWidth() +
                       lv_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, lv_));
  // The two columns take 4410 + 2646 = 7056 twips, so a width of 7400 leaves 344 for the frame,
  // scroll bar and margins.
  resize(static_cast<int>(7400 / zel::forms::twipsPerPixelX(this)), 260);
}

// Rows are appended without clearing the list, so a second call adds to the first.
void frmSelectCamera::LoadCameras(const zel::Variant& v) {
  zel::runHandler(err_, "frmSelectCamera.LoadCameras", [&] {
    const zel::SafeArray& a = v.array();
    // The bounds come from the array's second dimension, so the camera index may start at 0, 1 or
    // elsewhere.
    for (std::int32_t i = a.lbound(2); i <= a.ubound(2); ++i) {
      const std::string id = a.get(2, i).toString();
      const std::string name = a.get(1, i).toString();
      auto* row = new QTreeWidgetItem(lv_, QStringList{QString::fromStdString(id), QString::fromStdString(name)});
      row->setData(0, Qt::UserRole, QString::fromStdString(id));  // the row's tag
    }
    // As the list control does, the first row starts selected: with one camera, OK takes it.
    if (!lv_->currentItem() && lv_->topLevelItemCount() > 0) {
      // Both calls matter, as cmdAction_Click accepts only a row that is current and also
      // selected.
      lv_->setCurrentItem(lv_->topLevelItem(0));
      lv_->topLevelItem(0)->setSelected(true);
    }
  });
}

void frmSelectCamera::cmdAction_Click() {
  zel::runHandler(err_, "frmSelectCamera.cmdAction_Click", [&] {
    QTreeWidgetItem* row = lv_->currentItem();
    // A row can stay current after it has been deselected; that counts as no choice and gives an
    // empty identifier.
    CameraID = row && row->isSelected() ? row->data(0, Qt::UserRole).toString().toStdString() : std::string();
    hide();
    done(Accepted);
  });
}
