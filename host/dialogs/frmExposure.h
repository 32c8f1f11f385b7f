#pragma once
// The exposure window: picture quality, capture mode, burst count, exposure program,
// aperture, shutter, white balance, bias, metering, ISO, flash and external flash as
// drop-down lists filled by the camera module (and the application object's scanned
// lists). "&Apply" (cmdAction(0)) sends the chosen values to the application object and
// reselects the lists from what the camera then reports, "Preview" (cmdAction(1), default)
// sends them for a new preview, "Done" (cmdAction(2)) closes the window. Modeless; the
// window writes no configuration key: its owner copies the application object's values on
// ExposureSettingsChanged.
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

#include "automation/ComPtr.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace zel {
class CApplication;
class CMiscUtils;
class CUserErr;
class _Settings;
}  // namespace zel

class frmExposure : public QWidget {
 public:
  frmExposure(zel::CUserErr& err, zel::CMiscUtils& utils, zel::CApplication& app, zel::ComPtr<zel::_Settings> oConfig,
              QWidget* owner = nullptr);

  // Sends the chosen values (a setting the camera does not support, 2100, is passed over);
  // any other failure stops it, raises StatusChanged(399) and is thrown again with
  // "frmExposure.ApplyChanges!" in front of its source.
  void ApplyChanges();
  // Selects in every list the entry carrying the current value (none: no selection).
  void SetUI();

  // Events, in their order of declaration.
  std::function<void()> Unload;
  std::function<void(bool fUpdatePreview)> ExposureSettingsChanged;
  std::function<void(std::int32_t nMessage, const std::string& sMessage, bool fBusy)> StatusChanged;

  QComboBox *cmbPreviewQuality, *cmbCaptureQuality, *cmbCaptureModes, *cmbProgramMode, *cmbAperture, *cmbShutter,
      *cmbWhiteBalance, *cmbBias, *cmbMeteringMode, *cmbISO, *cmbFlash, *cmbExternalFlashMode;
  QLineEdit* txtBurstMaxPics;
  QPushButton* cmdAction[3];

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void cmdAction_Click(int index);
  void fill();

  zel::CUserErr& err_;
  zel::CMiscUtils& utils_;
  zel::CApplication& app_;
  zel::ComPtr<zel::_Settings> oConfig_;
  bool unloaded_ = false;
};
