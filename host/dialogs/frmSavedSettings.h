#pragma once
// The saved configurations window: the named configurations of the Configs key in lst;
// "Load" (cmdAction(0)) makes the chosen one the current configuration and rebinds the camera
// module for its camera model, "Save" (cmdAction(1)) copies the current configuration under
// a name asked in an input box (keys the target lacks only, no scan lists), "Delete"
// (cmdAction(2)) removes a configuration with its scan lists, "Done" (cmdAction(3)) closes.
// Modal and sizable.
//
// A configuration name must be one registry key name (else 1012); the configuration in use
// cannot be deleted (1040), as the exit save would make it again.
#include <QDialog>

#include <functional>
#include <string>

#include "automation/ComPtr.h"

class QListWidget;
class QPushButton;

namespace zel {
class CApplication;
class CMiscUtils;
class CUserErr;
class _Settings;
}  // namespace zel

class frmSavedSettings : public QDialog {
 public:
  // oConfig is the current configuration, replaced by "Load"; oMainSettings holds
  // CurrentConfiguration; applyExposureSettings pushes the configuration's exposure
  // settings to the camera after a load.
  frmSavedSettings(zel::CUserErr& err, zel::CMiscUtils& utils, zel::CApplication& app,
                   zel::ComPtr<zel::_Settings>& oConfig, zel::ComPtr<zel::_Settings> oMainSettings,
                   std::function<void()> applyExposureSettings, QWidget* owner = nullptr);

  std::string ConfigsKey = "SOFTWARE\\Vellmar\\Framewick\\1.5\\Configs";

  void LoadLB();
  void SetUI(bool boolEnable);

  QListWidget* lst;
  QPushButton* cmdAction[4];

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void done(int r) override;

 private:
  void cmdAction_Click(int index);
  void Load(const std::string& name);
  void Save();
  void Delete(const std::string& name);

  zel::CUserErr& err_;
  zel::CMiscUtils& utils_;
  zel::CApplication& app_;
  zel::ComPtr<zel::_Settings>& oConfig_;
  zel::ComPtr<zel::_Settings> oMainSettings_;
  std::function<void()> applyExposureSettings_;
  bool unloaded_ = false;
};
