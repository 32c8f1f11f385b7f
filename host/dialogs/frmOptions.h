#pragma once
// The settings dialog: eight tabs of options of the current configuration (General, File
// Locations, Download, Comm, SnapIns, WebCam, Video, Motion). Every input control carries
// its configuration key in its tag and is loaded and stored by the configuration binding
// rule (zel::forms::TagBinder::loadByRule / storeByRule); the snap-in list stands for
// EnabledSnapIns. "OK" (cmdAction(0), default) and "Apply" (cmdAction(1)) store, save and
// raise ApplyChanges; "Cancel" (cmdAction(2)) and the title-bar close store nothing. Modal.
//
// The FTP password box is masked; its text goes only into the configuration.
#include <QDialog>

#include <functional>
#include <string>

#include "automation/ComPtr.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTabWidget;
class QTreeWidget;

namespace FWKCam2 {
class FWK_Camera3;
}
namespace zel {
class CMiscUtils;
class CUserErr;
class _Settings;
}  // namespace zel

class frmOptions : public QDialog {
 public:
  // oFWK fills the port and speed lists; strVideoDeviceList is the video window's device
  // list ("description|" per device); oSnapInList the snap-ins the host knows (name =
  // ProgID); appPath is $(AppPath) for the folder boxes.
  frmOptions(zel::CUserErr& err, zel::CMiscUtils& utils, zel::ComPtr<zel::_Settings> oConfig,
             zel::ComPtr<FWKCam2::FWK_Camera3> oFWK, const std::string& strVideoDeviceList,
             zel::ComPtr<zel::_Settings> oSnapInList, std::string appPath, QWidget* owner = nullptr);

  // Stores every bound control and the snap-in list, saves the configuration and raises
  // ApplyChanges; each failing step is shown and the work goes on.
  void ApplyChanges();
  std::function<void()> ApplyChangesEvent;

  QTabWidget* SSTab1;
  QCheckBox *chkLCDVideo, *chkUpdatePreview, *chk[2], *Check5, *chkDeleteAfterUpload, *Check4;
  QLineEdit *txtLCDVideoFrameRate, *txtDir[5] = {}, *txtFTPUsername, *txtFTPPassword, *Text1, *Text4, *txtTargetURL,
      *Text2, *Text3, *Text6, *txtColorThreshold, *txtMotionThreshold, *txtAdaptiveReferenceFrames;
  QLabel *lblLCDVideoFrameRate, *lblColorThreshold, *lblAdaptiveReferenceFrames;
  QComboBox *cmbPort, *cmbSpeed, *cmbVideoDevice;
  QRadioButton* rbAlgorythm[3];
  QTreeWidget* lvSnapIns;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void Form_Load(const std::string& strVideoDeviceList);
  void chkLCDVideo_Click();
  void rbAlgorythm_Click(int index);
  void cmdAction_Click(int index);
  void cmdFileOpen_Click(int index);
  void txtDir_Validate(int index);
  void txtTargetURL_Validate();
  void step(const char* procedure, const std::function<void()>& f);

  zel::CUserErr& err_;
  zel::CMiscUtils& utils_;
  zel::ComPtr<zel::_Settings> oConfig_;
  zel::ComPtr<FWKCam2::FWK_Camera3> oFWK_;
  zel::ComPtr<zel::_Settings> oSnapInList_;
  std::string appPath_;
  bool bLoading_ = false;
};
