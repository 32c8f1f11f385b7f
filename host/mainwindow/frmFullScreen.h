#pragma once
// The full-screen view: the current picture over the whole screen in the picture box `pic`
// (fitted and centred on black, from its stored form). Keys, its own and the picture box's
// alike: "x", "X" or Esc close the view, space raises CapturePic, "b" or "B" UpdatePreview,
// any other key nothing. Before the view shows, a message box tells those keys.
#include <QWidget>

#include <functional>
#include <memory>

#include "automation/ComPtr.h"
#include "automation/IDispatch.h"

namespace zel {
class CMiscUtils;
class CUserErr;
class DispatchEventSink;
namespace forms {
class ControlContainer;
}
}  // namespace zel

class frmFullScreen : public QWidget {
 public:
  // Loads the view (the message box of string 395 first, titled appTitle). The picture box
  // is created by ProgID; a failure is shown and leaves the view without it.
  frmFullScreen(zel::CUserErr& err, zel::CMiscUtils& utils, const QString& appTitle = "Framewick",
                QWidget* parent = nullptr);
  ~frmFullScreen() override;

  // The picture box, late-bound (null when it could not be created).
  zel::ComPtr<zel::IDispatch> pic() const;
  zel::forms::ControlContainer* picContainer() const { return pic_; }

  std::function<void()> Unload;
  std::function<void()> CapturePic;
  std::function<void()> UpdatePreview;

  // The key rule; keyAscii is left unchanged.
  void HandleKey(short keyAscii, const char* procedure);

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  zel::CUserErr& err_;
  zel::CMiscUtils& utils_;
  zel::forms::ControlContainer* pic_ = nullptr;
  zel::ComPtr<zel::DispatchEventSink> sink_;
  bool unloaded_ = false;
};
