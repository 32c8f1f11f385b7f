#pragma once
// The region statistics window: for every detection region the share of changed pixels in
// the last motion check ("Last") and the largest share since the row appeared or the last
// Reset ("Max"), both "00.00%". Modeless and sizable; Done (cmdAction(0), default) closes
// it, Reset (cmdAction(1)) empties the list. Rectangle and column widths are kept in the
// configuration (frmRegionStats, frmRegionStats_lv). AfterUnload is the last step of
// closing.
#include <QWidget>

#include <functional>
#include <string>
#include <unordered_map>

#include "automation/ComPtr.h"

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace zel {
class CMiscUtils;
class CUserErr;
class _Settings;
}  // namespace zel

class frmRegionStats : public QWidget {
 public:
  frmRegionStats(zel::CUserErr& err, zel::CMiscUtils& utils, zel::ComPtr<zel::_Settings> oConfig,
                 QWidget* owner = nullptr);

  // One check result of one region. Never fails: a share that cannot be computed (nTotal 0)
  // leaves an existing row as it is and gives a new row empty cells.
  void UpdateStats(const std::string& sRegionName, double nChanged, double nTotal);
  // "0.1234" -> "12.34%", with "." whatever the locale.
  static QString Percent(double share);

  QTreeWidget* lv() const { return lv_; }
  std::function<void()> AfterUnload;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void cmdAction_Click(int index);

  zel::CUserErr& err_;
  zel::CMiscUtils& utils_;
  zel::ComPtr<zel::_Settings> oConfig_;
  QTreeWidget* lv_;
  QPushButton* cmdAction_[2];
  bool unloaded_ = false;
  // The rows by the names reported to them, so that a known region's report finds its row
  // without reading the list (UpdateStats runs for every region of every checked frame).
  std::unordered_map<std::string, QTreeWidgetItem*> rowOf_;
};
