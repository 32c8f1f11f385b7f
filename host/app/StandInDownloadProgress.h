#pragma once
// The download-progress window of the download-all road (window name frmDownloadProgress):
// "Downloading picture n of m." with a progress bar; Cancel (cmdAction) asks the
// application object to stop after the picture in progress.
#include "CApplicationEvents.h"

#include <QDialog>
#include <functional>

class QLabel;
class QProgressBar;

class StandInDownloadProgress : public QDialog, public zel::CApplicationEvents {
 public:
  // text231: "Downloading picture % of %."; onCancel: sets the application's Abort.
  StandInDownloadProgress(const QString& caption, const QString& text231, const QString& cancel,
                          std::function<void()> onCancel, QWidget* parent = nullptr);
  void BeforeDownloadPic(std::int32_t lngPicNumber, std::int32_t lngTotalPics, const std::string& strName) override;

 private:
  QString text231_;
  QLabel* lblStatus_;
  QProgressBar* progress_;
};
