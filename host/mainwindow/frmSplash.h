#pragma once
// The splash window shown while the host starts: the product name, maker, platform, legal
// notice and "Please wait ..." on one frame. It makes itself top-most when it loads; any
// character key, or a click on the frame's free area, unloads it (deletes it).
#include <QDialog>

#include <cstdint>

class QGroupBox;

namespace zel {
class CUserErr;
}

class frmSplash : public QDialog {
 public:
  explicit frmSplash(zel::CUserErr& err, QWidget* parent = nullptr);

  // Places the window of the handle above (Topmost) or below the top-most windows, without
  // moving or sizing it: 1 when done with Topmost set, 0 otherwise (also after an error,
  // which is shown).
  std::int32_t SetTopMostWindow(std::int32_t& hwnd, bool& Topmost);
  // The 32-bit handle of this window.
  std::int32_t hWnd();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void unload();
  zel::CUserErr& err_;
  QGroupBox* Frame1_;
};
