#pragma once
// The least main window a user expects until the real one exists (window name frmMain): the
// camera's state, a status panel, File commands (capture, preview, exit) and the menus that
// snap-ins extend. Closing it shuts the host down.
#include "CApplicationEvents.h"

#include <QMainWindow>
#include <functional>
#include <map>
#include <string>

class QLabel;
class QMenu;

namespace zel {
class CApplication;
}

class StandInMainWindow : public QMainWindow, public zel::CApplicationEvents {
 public:
  struct Hooks {
    std::function<void(const std::string& menu, const std::string& caption, const std::string& tag)> menuClicked;
    std::function<void()> capture;
    std::function<void()> preview;
    std::function<bool()> canClose;  // false: the close is refused for now
    std::function<void()> closing;
    std::function<void()> fullScreen;  // View > Full Screen
    std::function<void()> lcdVideo;    // View > LCD Video (opens or closes it)
    std::function<void()> exifData;    // View > Exif Data
    std::function<void()> about;       // Help > About
  };
  StandInMainWindow(zel::CApplication& app, Hooks hooks);

  void setStatus(const QString& text, bool busy);
  void refreshState();
  void showPicture(const QString& file);
  void addMenuItem(const std::string& menu, const std::string& caption, const std::string& tag);
  int snapInMenuCount() const;
  void enableSnapInMenu(bool enable);

  // CApplicationEvents
  void AfterCameraInitialized() override { refreshState(); }
  void AfterCapturePic(const std::string& strName) override;
  void BeforeCapturePic() override { setStatus("Capturing image", true); }
  void BeforeDownloadPic(std::int32_t, std::int32_t, const std::string& strName) override;
  void AfterDownloadPic(const std::string&) override { setStatus(QString(), false); }
  void StatusChanged(const std::string& sMessage, std::int32_t nAmountDone, std::int32_t nTotal) override {
    setStatus(QString::fromStdString(sMessage), nAmountDone < nTotal);
  }

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  zel::CApplication& app_;
  Hooks hooks_;
  std::map<std::string, QMenu*> menus_;
  QAction* snapInSeparator_ = nullptr;
  QLabel* lblState_;
  QLabel* picture_;
  QLabel* status_;
  bool closed_ = false;
};
