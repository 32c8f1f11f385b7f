#pragma once
// The LCD video window: a small live view made of quiet small previews fetched one after
// another. Every LCDVideoUpdateInterval milliseconds (read again at each update; 0 or less
// stops the updates) the timer tmrVid fetches a preview, shows it in the picture box
// ZELGlimview1 and deletes the preview file. A failed update shows the error and leaves the
// timer off. The zoom comes from LCDVideoZoom when the window loads and goes back there
// when it unloads, with the window's rectangle (configuration item frmLCDVideo).
#include <QWidget>

#include <functional>
#include <memory>

#include "automation/Clock.h"
#include "automation/ComPtr.h"
#include "automation/IDispatch.h"

class ZELTicker;

namespace zel {
class CApplication;
class CMiscUtils;
class CUserErr;
class _Settings;
namespace forms {
class ControlContainer;
}
}  // namespace zel

class frmLCDVideo : public QWidget {
 public:
  // Loads the window; the timer follows `clock` (a test gives a ManualClock).
  frmLCDVideo(zel::CUserErr& err, zel::CMiscUtils& utils, zel::ComPtr<zel::_Settings> oConfig,
              zel::CApplication& oApp, zel::Clock& clock = zel::Clock::current(), QWidget* parent = nullptr);
  ~frmLCDVideo() override;

  zel::ComPtr<zel::IDispatch> picture() const;
  ZELTicker& tmrVid() { return *tmrVid_; }

  std::function<void()> Unload;

  // One update, as the timer runs it.
  void tmrVid_Timer();

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  std::int32_t configNumber(const char* key);

  zel::CUserErr& err_;
  zel::CMiscUtils& utils_;
  zel::ComPtr<zel::_Settings> oConfig_;
  zel::CApplication& oApp_;
  zel::forms::ControlContainer* pic_ = nullptr;
  std::unique_ptr<ZELTicker> tmrVid_;
  bool unloaded_ = false;
};
