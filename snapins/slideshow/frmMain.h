#pragma once
// Slidora's slide-show window: the picture box ZELPic (the outside control
// ZELGLIMVIEWLib.ZELGlimview, created by ProgID and called by dispatch id), the toolbar tb with
// the zoom box txtGlimviewZoom, the status bar sb with the panels "status", "filenum",
// "filetime" and "displayfile", the menus and the slide-show timer tmr (which follows the
// clock in force, so tests drive the show with a ManualClock).
//
// The window shows one folder through its playlist ZELss.xml (PlaylistDocument): LoadFolder
// reuses or rebuilds it, ShowPic shows the current entry, the navigation procedures move
// through it, Delete and Rename change the folder and save the playlist at once.
// Playlist entries are outside input: only a bare file name is joined to the folder; any
// other entry counts as a missing picture (1005).
#include <QMainWindow>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "PlaylistDocument.h"
#include "ZELTicker.h"
#include "automation/ComPtr.h"
#include "automation/IDispatch.h"
#include "automation/Variant.h"

class QAction;
class frmExifData;
class QLabel;
class QLineEdit;
class QMenu;
class QStatusBar;
class QToolBar;

namespace zel {
class DispatchEventSink;
namespace forms {
class ControlContainer;
}
}  // namespace zel

namespace slidora {
class modMain;
}

class frmMain : public QMainWindow {
 public:
  explicit frmMain(slidora::modMain& program, QWidget* parent = nullptr);
  ~frmMain() override;

  // --- procedures shared with the other windows and the snap-in class ---------------------
  void LoadFolder(const std::string& sFolder, bool bRefresh = false, bool bShowFirst = false);
  void ShowPic();
  void FindPic(const std::string& sName);
  void Delete();
  void Rename();
  void Forward();
  void Backward();
  void JumpTo();
  void StartStop();
  void StartStopAnimate();
  void Edit();
  void Scale2Fit(bool bFit);
  void ShowExif();
  void LoadExif();
  void ShowFileInfo();

  // --- event handlers (each shows its own errors) -------------------------------------------
  void mnuFile_Click(int index);
  void mnuSlideshow_Click(int index);
  void mnuView_Click(int index);
  void mnuTools_Click(int index);
  void mnuHelp_Click(int index);
  void tb_ButtonClick(const QString& key);
  void pic_KeyPress(short keyAscii);
  void ZELPic_ZoomChanged();
  void tmr_Timer();

  bool fUnloading = false;

  // True while an event handler of the window runs: it may wait in a question (an input or
  // message box, an error shown), inside whose event loop the host can shut the snap-in down
  // and let go of it.
  bool running() const { return running_ > 0; }
  // Deletes the window now, or, while a handler runs, once the outermost one has returned
  // (deleteLater), so no handler ever returns into a deleted window.
  void deleteWhenIdle();

  // --- what the user sees and the window's state, for the tests ----------------------------
  QString panelText(const QString& key) const;
  QString buttonImage(const QString& key) const;
  QAction* button(const QString& key) const;
  QLineEdit* txtGlimviewZoom() const { return txtGlimviewZoom_; }
  QToolBar* tb() const { return tb_; }
  QStatusBar* sb() const { return sb_; }
  QAction* mnuMain(int i) const { return mnuMain_[i]; }
  QAction* mnuFile(int i) const { return mnuFile_[i]; }
  QAction* mnuSlideshow(int i) const { return mnuSlideshow_[i]; }
  QAction* mnuView(int i) const { return mnuView_[i]; }
  QAction* mnuTools(int i) const { return mnuTools_[i]; }
  QAction* mnuHelp(int i) const { return mnuHelp_[i]; }
  zel::forms::ControlContainer* ZELPic() const { return ZELPic_; }
  frmExifData* fExifData() const { return fExifData_; }
  ZELTicker& tmr() { return tmr_; }
  const slidora::PlaylistDocument& oXMLDoc() const { return oXMLDoc_; }
  std::int32_t nCurrentPic() const { return nCurrentPic_; }
  void setCurrentPic(std::int32_t n) { nCurrentPic_ = n; }
  bool bForward() const { return bForward_; }
  bool bAnimate() const { return bAnimate_; }
  std::int32_t nAnimateStart() const { return nAnimateStart_; }
  std::int32_t nAnimateEnd() const { return nAnimateEnd_; }
  // The object the window calls the picture box through: the control itself, unless a test
  // put a recorder in front of it.
  const zel::ComPtr<zel::IDispatch>& pic() const { return pic_; }
  void setPictureBox(zel::ComPtr<zel::IDispatch> pic) { pic_ = std::move(pic); }
  // The window's own back colour as an OLE colour (0x00BBGGRR).
  std::int32_t windowBackColor() const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void Form_Load();
  void Form_Unload();
  void Layout();
  void placeBars();
  void keepStatusPanelsApart();
  slidora::PlaylistDocument LoadFilePaths(const std::string& sPath);
  slidora::PlaylistDocument LoadXML(const std::string& sPath);
  void emptyDisplay();
  void rangeMarker();
  void timerOff();
  void setButtonImage(const QString& key, const QString& image);
  void savePlaylist(const slidora::PlaylistDocument& doc, const std::string& folder);
  // The playlist's count (the root's imagecount as a number): 91 without a root, 13 when it
  // is no number.
  std::int32_t imageCount() const;
  // The entry at a position among the children of images (null when there is none); 91
  // when the root has no first child.
  slidora::PlaylistDocument::Node* entry(std::int32_t position);
  // The position of the first entry whose first attribute (its file name) is exactly name;
  // -1 when the playlist holds none (or has no entries at all).
  std::int32_t findEntry(const std::string& name) const;
  // Removes the entry of name from the playlist file of another folder than the one shown,
  // so that file no longer lists a picture deleted there; a file that does not parse is left.
  void removeFromPlaylistFile(const std::string& dir, const std::string& name);
  // The entry's first attribute (its file name); 91 when it has none.
  std::string firstAttribute(const slidora::PlaylistDocument::Node& e) const;
  // The current entry's file name, copied (a question may replace the playlist): 1001 when
  // there is no current entry.
  std::string currentName();
  std::string folder();
  // The current picture's path for the information window: 1001 when there is none.
  std::string currentPicture();
  std::string title() const;
  double secondsSinceMidnight() const;

  zel::Variant picGet(std::int32_t id);
  void picLet(std::int32_t id, const zel::Variant& value);
  void picCall(std::int32_t id);

  template <class F>
  void handler(const char* procedure, F&& f);
  // Counts the event handlers running (nested ones through a question's event loop).
  class Running {
   public:
    explicit Running(frmMain& w);
    ~Running();
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

   private:
    frmMain& w_;
  };
  void raise(std::int32_t number, std::initializer_list<std::string> data = {});

  slidora::modMain& program_;
  zel::forms::ControlContainer* ZELPic_ = nullptr;
  zel::ComPtr<zel::IDispatch> pic_;
  zel::ComPtr<zel::DispatchEventSink> sink_;
  QWidget* client_ = nullptr;
  QToolBar* tb_ = nullptr;
  QLineEdit* txtGlimviewZoom_ = nullptr;
  QStatusBar* sb_ = nullptr;
  std::map<QString, QAction*> buttons_;
  std::map<QString, QLabel*> panels_;
  QAction* mnuMain_[5] = {};
  QAction* mnuFile_[1] = {};
  QAction* mnuSlideshow_[10] = {};
  QAction* mnuView_[2] = {};
  QAction* mnuTools_[4] = {};
  QAction* mnuHelp_[2] = {};
  ZELTicker tmr_;

  slidora::PlaylistDocument oXMLDoc_;
  std::int32_t nCurrentPic_ = -1;
  bool bForward_ = false;
  std::int32_t nAnimateStart_ = 0;
  std::int32_t nAnimateEnd_ = 0;
  bool bAnimate_ = false;
  bool bAnimateForward_ = true;
  double dStartTime_ = 0;
  double dStopTime_ = 0;
  frmExifData* fExifData_ = nullptr;
  bool loaded_ = false;
  bool unloaded_ = false;
  int running_ = 0;
  bool deleteWhenIdle_ = false;
};
