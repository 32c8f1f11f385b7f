#pragma once
// The download progress window of the download-all road: "Downloading picture n of m." and a
// progress bar, updated on the application's BeforeDownloadPic; Cancel sets the
// application's Abort, which ends the download after the picture in progress.
#include <QDialog>

#include "CApplicationEvents.h"

class QLabel;
class QProgressBar;

namespace zel {
class CApplication;
class CUserErr;
}  // namespace zel

class frmDownloadProgress : public QDialog, public zel::CApplicationEvents {
 public:
  explicit frmDownloadProgress(zel::CUserErr& err, QWidget* owner = nullptr);

  // The application object whose events the window receives (null: none).
  zel::CApplication* oApp = nullptr;

  void BeforeDownloadPic(std::int32_t lngPicNumber, std::int32_t lngTotalPics, const std::string& strName) override;

 protected:
  void reject() override {}  // no control box: only the button acts

 private:
  void cmdAction_Click();

  zel::CUserErr& err_;
  QLabel* lbl_;
  QProgressBar* pb_;
};
