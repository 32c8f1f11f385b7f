#pragma once
// The EXIF window: the name and value of every entry of the EXIF table of the last picture
// in the list view lv (columns "Name" and "Value"), with OK. Its rectangle and column widths
// are kept in the configuration (items frmExifData and frmExifData_lv).
//
// ReloadExif(table): Empty keeps the rows; otherwise the list is refilled from the table's
// rows (second dimension), skipping rows whose name is blank. A value that is an array is
// shown as its elements joined by "/": strings as they are, bytes as "0x" and two
// hexadecimal digits, every other element by the automation conversion to text (an array
// without elements shows ""). A failure is shown and leaves the rows added before it. Each
// value is also its cell's tool tip, so a value longer than its column is read whole.
#include <QWidget>

#include <functional>

#include "automation/ComPtr.h"
#include "automation/Variant.h"

class QPushButton;
class QTreeWidget;

namespace zel {
class CMiscUtils;
class CUserErr;
class _Settings;
}  // namespace zel

class frmExifData : public QWidget {
 public:
  frmExifData(zel::CUserErr& err, zel::CMiscUtils& utils, zel::ComPtr<zel::_Settings> oConfig,
              QWidget* parent = nullptr);

  void ReloadExif(const zel::Variant& table);
  // The text ReloadExif shows for one value.
  static std::string ValueText(const zel::Variant& value, zel::CMiscUtils& utils);
  // Refills a list from a table as ReloadExif does (Empty: nothing changes); throws
  // ErrorRecord, leaving the rows added before the failure.
  static void FillRows(QTreeWidget* lv, const zel::Variant& table, zel::CMiscUtils& utils);

  QTreeWidget* lv() const { return lv_; }
  std::function<void()> Unload;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  zel::CUserErr& err_;
  zel::CMiscUtils& utils_;
  zel::ComPtr<zel::_Settings> oConfig_;
  QTreeWidget* lv_;
  QPushButton* cmdAction_;
  bool unloaded_ = false;
};
