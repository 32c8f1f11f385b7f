#pragma once
// The file naming window: generated names, the name mask and starting number, the unique
// prefix per session, the download folder, and download / display / delete right after a
// capture. Bound to the configuration by the binding rule. "OK" (cmdAction(0)) and "Apply"
// (cmdAction(1)) check the mask, store, save and raise ApplyChanges; a refused mask (1034)
// keeps the window open with its edits. "Done" (cmdAction(2)) closes without storing.
// Modeless.
#include <QWidget>

#include <functional>
#include <string>

#include "automation/ComPtr.h"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace zel {
class CMiscUtils;
class CUserErr;
class _Settings;
}  // namespace zel

class frmNameOptions : public QWidget {
 public:
  frmNameOptions(zel::CUserErr& err, zel::CMiscUtils& utils, zel::ComPtr<zel::_Settings> oConfig, std::string appPath,
                 QWidget* owner = nullptr);

  // Returns whether the values were stored (errors are shown here).
  bool ApplyChanges();
  void SetPrefixControls();
  std::function<void()> ApplyChangesEvent;

  QCheckBox *chkGenerateFileNames, *chkGeneratePrefix, *chkDownloadAfterCapture, *chkDisplayAfterCapture,
      *chkDeleteAfterCapture;
  QLineEdit *txtFilePrefix, *txtStartingNumber, *txtDir0;
  QLabel *lblFilePrefix, *lblStartingNumber;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void chkDownloadAfterCapture_Click();
  void cmdAction_Click(int index);
  void cmdFileOpen_Click();
  void txtDir_Validate();

  zel::CUserErr& err_;
  zel::CMiscUtils& utils_;
  zel::ComPtr<zel::_Settings> oConfig_;
  std::string appPath_;
  bool unloaded_ = false;
};
