#pragma once
// The camera selection window: the cameras of the camera module's list (LoadCameras) in the
// list view lv, one row a camera: its identifier (column "ID", also the row's tag) and its
// name (column "Type"). OK (cmdAction(0)) takes the chosen row's identifier into CameraID,
// "" when no row is chosen; closing the window from its title bar leaves CameraID "".
#include <QDialog>

#include <string>

#include "automation/Variant.h"

class QTreeWidget;

namespace zel {
class CUserErr;
}

class frmSelectCamera : public QDialog {
 public:
  explicit frmSelectCamera(zel::CUserErr& err, QWidget* owner = nullptr);

  std::string CameraID;
  // v(0 To 2, first To last): one column per camera; v(1, i) its name, v(2, i) its
  // identifier. A failure is shown and keeps the rows added before it.
  void LoadCameras(const zel::Variant& v);
  QTreeWidget* lv() const { return lv_; }

 private:
  void cmdAction_Click();
  zel::CUserErr& err_;
  QTreeWidget* lv_;
};
