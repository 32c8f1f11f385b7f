#pragma once
// The host's main window: a cool bar of four toolbars with the zoom and focus controls, the
// picture box, a status bar of six panels and six menus. It listens to the application
// object, runs the picture commands (preview, capture, display, download of every picture,
// slideshow), the timelapse dialog and its countdown, the motion road of the video window,
// and opens the tool and picture windows. SetUI is the one rule table that enables the
// toolbar buttons and the timelapse- and motion-related menu items.
//
// Closing it records which tool windows are open ("WindowStates") and shuts the host down
// (modMain::Shutdown).
//
// The application object's events reach it through events(). Its AfterCameraInitialized is
// not among them: the zoom and focus set-up runs once, when the exposure settings have been
// applied (modMain::ApplyExposureSettings calls AfterCameraInitialized), never at the end of
// CApplication::Init, before the module's defaults are in the configuration.
#include "CApplicationEvents.h"
#include "MainWindowDialogs.h"
#include "VideoWindow.h"
#include "frmExifData.h"
#include "frmFullScreen.h"
#include "frmLCDVideo.h"
#include "automation/ComPtr.h"
#include "automation/ErrorRecord.h"
#include "automation/IDispatch.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ComponentObject;
class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QSlider;
class QToolBar;

namespace zel {
class CApplication;
class Clock;
class modMain;
class DispatchEventSink;
namespace forms {
class ControlContainer;
}
}  // namespace zel

class frmMain : public QMainWindow {
 public:
  // What the main window reaches outside itself; each has a working default.
  struct Services {
    zel::MainWindowDialogs dialogs;
    zel::VideoWindowFactory video;
    // Starts a program detached with an argument vector (never through a shell); raises an
    // ErrorRecord when it cannot be started.
    std::function<void(const std::string& program, const std::vector<std::string>& args)> StartProgram;
    // Opens a document in the desktop's viewer; raises when it cannot.
    std::function<void(const std::string& file)> OpenDocument;
    // The clock the timers follow (null: the process's clock).
    zel::Clock* clock = nullptr;
  };

  frmMain(zel::modMain& host, zel::CApplication& app, Services services);
  ~frmMain() override;

  zel::CApplication* oApp;

  // --- frame ---------------------------------------------------------------------------------
  void Form_Load();
  void Form_KeyPress(std::int16_t& keyAscii);
  void Form_QueryUnload();

  // --- commands and UI state -------------------------------------------------------------------
  void SetUI(bool boolEnable, int index = -1);
  void AfterCameraInitialized();
  // The focus slider and its text from the camera's focus position after a snap-in changed
  // settings; the camera is not set again and no preview is taken.
  void UpdateUIFromSnapIn();
  void ToggleLCDVideo();
  void Scale2Fit();
  void tb_ButtonClick(const std::string& key);
  void sldrZoom_Change();
  void sldrFocus_Change();
  void txtFocusPosition_KeyUp(int keyCode);
  void cmbFocusMode_Click();
  void ZELPic_ZoomChanged();

  // --- picture flow ------------------------------------------------------------------------------
  void UpdatePreview(std::int32_t& lngPreviewSize);
  void CapturePic();
  void DisplayPic(const std::string& sFile);
  void DownloadAll();
  void Slideshow();
  void UpdateStatus(std::int32_t nMessage, const std::string& sMessage, bool bBusy);
  void UpdateBatteryStatus();
  void tmrBatteryStatus_Timer();
  bool BatteryTimerEnabled() const;

  // --- timelapse, motion and tool windows --------------------------------------------------------
  void TimeLapse();
  void oTLUITimer_Timer();
  bool CountdownRunning() const;
  std::int32_t TimelapseCountdown() const { return nTimelapseCountdown_; }
  void ShowExifData();
  void ShowExposure();
  void ShowNamingOptions();
  void ShowRegionStats();
  void ShowVideo();
  void StartMotionDetection();
  void StopMotionDetection();
  void ShowFullScreen();
  void ShowAbout();

  // The video window's events (the factory's window raises them).
  void fVideo_MotionDetected(const std::string& sRegionName, double nChanged, double nTotal);
  void fVideo_AfterMotionCheck(const std::string& sRegionName, double nChanged, double nTotal);
  void fVideo_MotionMonitorChanged(bool bNewValue);
  void fVideo_Unloaded();
  // The exposure window's events.
  void fExposure_ExposureSettingsChanged(bool fUpdatePreview);

  // --- snap-in menus ---------------------------------------------------------------------------
  void AddMenuItem(const std::string& menu, const std::string& caption, const std::string& tag);
  std::int32_t SnapInMenuCount() const;
  void EnableSnapInMenu(bool enable);
  // Unloads the picture and tool windows this window opened.
  void UnloadToolWindows();

  // --- what the user sees (for the program and its tests) ------------------------------------
  QString panelText(const std::string& key) const;
  QAction* button(const std::string& key) const;
  QAction* menuItem(const std::string& menu, int index) const;
  QAction* menuItemByCaption(const std::string& menu, const QString& caption) const;
  QMenu* menu(const std::string& name) const;
  QProgressBar* batteryGauge() const { return pb_; }
  QSlider* zoomSlider() const { return sldrZoom_; }
  QSlider* focusSlider() const { return sldrFocus_; }
  QComboBox* focusModeList() const { return cmbFocusMode_; }
  QLineEdit* focusText() const { return txtFocusPosition_; }
  QLineEdit* zoomText() const { return txtGlimviewZoom_; }
  zel::ComPtr<zel::IDispatch> picture() const;
  const std::string& CurrentPicFile() const { return sCurrentPicFile_; }
  const std::string& VideoDeviceList() const { return sVideoDeviceList_; }
  frmExifData* exifWindow() const { return fExifData_; }
  frmFullScreen* fullScreenWindow() const { return fFullScreen_; }
  frmLCDVideo* lcdVideoWindow() const { return fLCDVideo_; }
  zel::IVideoWindow* videoWindow() const { return fVideo_.get(); }
  QWidget* exposureWindow() const { return fExposure_.window; }
  QWidget* regionStatsWindow() const { return fRegionStats_.window; }
  QWidget* nameOptionsWindow() const { return fNameOptions_.window; }

  // The handlers of the application object's events.
  void CameraConnect();
  void CameraDisconnect();
  void AfterCapturePic(const std::string& strName);
  void AfterDeleteCameraPic();
  void AfterDownloadPic(const std::string& strName);
  void AfterGetPreviewPic();
  void AfterTimelapseFired();
  void AfterTimeLapseStopped();
  void AfterWritePic(const std::string& strName);
  void BeforeCapturePic();
  void BeforeDeleteCameraPic(std::int32_t nPicNum);
  void BeforeDownloadPic(std::int32_t lngPicNumber, std::int32_t lngTotalPics, const std::string& strName);
  void BeforeGetPreviewPic();
  void BeforeTimelapseFired();
  void BeforeTimeLapseStarted();
  void BeforeWritePic(const std::string& strName);
  void FileNumberChanged(std::int32_t& nNextNumber);
  void PublishDone();
  void PublishProgress(const std::string& strMessage);
  void StatusChanged(const std::string& sMessage, std::int32_t nAmountDone, std::int32_t nTotal);
  void TimelapseError(std::int32_t lngNumber, const std::string& strSource, const std::string& strDescription);
  // The sink that hands the application object's events to the handlers above; give it to
  // CApplication::SetEventSink.
  zel::CApplicationEvents* events() { return &events_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  // Every event of the application object that the main window handles, passed on to its
  // handler; AfterCameraInitialized and AfterCameraSelected keep their empty defaults.
  class AppEvents : public zel::CApplicationEvents {
   public:
    explicit AppEvents(frmMain& w) : w_(w) {}
    void CameraConnect() override { w_.CameraConnect(); }
    void CameraDisconnect() override { w_.CameraDisconnect(); }
    void AfterCapturePic(const std::string& s) override { w_.AfterCapturePic(s); }
    void AfterDeleteCameraPic() override { w_.AfterDeleteCameraPic(); }
    void AfterDownloadPic(const std::string& s) override { w_.AfterDownloadPic(s); }
    void AfterGetPreviewPic() override { w_.AfterGetPreviewPic(); }
    void AfterTimelapseFired() override { w_.AfterTimelapseFired(); }
    void AfterTimeLapseStopped() override { w_.AfterTimeLapseStopped(); }
    void AfterWritePic(const std::string& s) override { w_.AfterWritePic(s); }
    void BeforeCapturePic() override { w_.BeforeCapturePic(); }
    void BeforeDeleteCameraPic(std::int32_t n) override { w_.BeforeDeleteCameraPic(n); }
    void BeforeDownloadPic(std::int32_t n, std::int32_t total, const std::string& s) override {
      w_.BeforeDownloadPic(n, total, s);
    }
    void BeforeGetPreviewPic() override { w_.BeforeGetPreviewPic(); }
    void BeforeTimelapseFired() override { w_.BeforeTimelapseFired(); }
    void BeforeTimeLapseStarted() override { w_.BeforeTimeLapseStarted(); }
    void BeforeWritePic(const std::string& s) override { w_.BeforeWritePic(s); }
    void FileNumberChanged(std::int32_t& n) override { w_.FileNumberChanged(n); }
    void PublishDone() override { w_.PublishDone(); }
    void PublishProgress(const std::string& s) override { w_.PublishProgress(s); }
    void StatusChanged(const std::string& s, std::int32_t done, std::int32_t total) override {
      w_.StatusChanged(s, done, total);
    }
    void TimelapseError(std::int32_t n, const std::string& source, const std::string& description) override {
      w_.TimelapseError(n, source, description);
    }

   private:
    frmMain& w_;
  };

  void buildToolbars();
  void buildMenus();
  void buildStatusBar();
  QAction* addItem(const std::string& menu, std::int32_t text, const char* shortcut = nullptr);
  void menuClicked(const std::string& menu, QAction* item);
  void mnuFile_Click(QAction* item);
  void mnuView_Click(QAction* item);
  void mnuTools_Click(QAction* item);
  void mnuMotion_Click(QAction* item);
  void mnuHelp_Click(QAction* item);
  void CameraInformation();
  void HandleSnapInMenu(const std::string& menu, const std::string& caption, const std::string& tag);
  void NoCameraCheck();
  void setPanel(const std::string& key, const QString& text);
  QString text(std::int32_t id) const;
  void showError(zel::ErrorRecord e, const char* procedure);
  template <class F>
  void handler(const char* procedure, F&& f);
  zel::Variant config(const char* key) const;
  void setConfig(const char* key, const zel::Variant& value);
  void setPictureFile(const std::string& path);
  void setCaptionFromSettings();
  // True when the configuration key of that window rectangle still holds its default: the
  // window never stored one (a first start, a first opening).
  bool neverStored(const std::string& windowKey) const;
  // The first start: a size at which every tool-bar button and status panel shows, within
  // the screen's available area.
  void FirstStartLayout();
  // A tool window's first opening goes beside this window instead of over it.
  void placeFirstOpening(QWidget* window);
  void closeExifData();
  std::string picturesPath() const;
  zel::Clock& clock() const;

  zel::modMain& host_;
  Services services_;
  AppEvents events_{*this};

  // Controls.
  QWidget* cb_ = nullptr;
  std::vector<QToolBar*> tb_;
  std::map<std::string, QAction*> buttons_;
  QLineEdit* txtGlimviewZoom_ = nullptr;
  QComboBox* cmbFocusMode_ = nullptr;
  QSlider* sldrFocus_ = nullptr;
  QLineEdit* txtFocusPosition_ = nullptr;
  QSlider* sldrZoom_ = nullptr;
  zel::forms::ControlContainer* ZELPic_ = nullptr;
  zel::ComPtr<zel::DispatchEventSink> picSink_;
  std::map<std::string, QLabel*> panels_;
  QProgressBar* pb_ = nullptr;
  std::map<std::string, QMenu*> menus_;
  std::map<std::string, std::vector<QAction*>> items_;  // own items of each menu, by index
  std::vector<QAction*> hiddenTools_;
  QAction* snapInSeparator_ = nullptr;
  std::unique_ptr<ComponentObject> tmrBatteryStatus_;
  std::unique_ptr<ComponentObject> oTLUITimer_;

  // Tool and picture windows.
  QPointer<frmExifData> fExifData_;
  QPointer<frmFullScreen> fFullScreen_;
  QPointer<frmLCDVideo> fLCDVideo_;
  std::unique_ptr<zel::IVideoWindow> fVideo_;
  // The video window released by its Unloaded, kept until the next release (its unloading
  // may still be running when it is released).
  std::unique_ptr<zel::IVideoWindow> fVideoReleased_;
  zel::ToolWindow fExposure_;
  zel::ToolWindow fNameOptions_;
  zel::ToolWindow fRegionStats_;

  // State.
  std::string sVideoDeviceList_;
  std::string sCurrentPicFile_;
  bool bDeviceProbeDone_ = false;
  bool bLoadingUI_ = false;
  bool bUpdatingZoom_ = false;
  bool bUpdatingFocus_ = false;
  bool loaded_ = false;
  bool unloaded_ = false;
  bool batteryTimerOn_ = true;
  std::int32_t nTimelapseCountdown_ = 0;
  std::int64_t nTimelapseShotStart_ = 0;
  const QEvent* lastKey_ = nullptr;
  QPointer<QWidget> lastKeyWidget_;
};
