#pragma once
// Slidora's picture information window: a two-column list (name, value) filled from a
// table (a two-dimensional array indexed column, row: the EXIF reader's table or the file
// properties), and an Ok button that closes it. Its rectangle is kept in the setting
// "frmExifData".
#include <QWidget>

#include "automation/Variant.h"

class QPushButton;
class QTreeWidget;

namespace slidora {
class modMain;
}

class frmExifData : public QWidget {
 public:
  explicit frmExifData(slidora::modMain& program, QWidget* parent = nullptr);

  // Empty: an empty list. Otherwise rows of (name, value); an array value is listed as its
  // elements joined with "/" (bytes as 0x0A).
  void LoadData(const zel::Variant& vData);

  QTreeWidget* lv() const { return lv_; }
  QPushButton* cmdAction() const { return cmdAction_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void Form_Resize();

  slidora::modMain& program_;
  QTreeWidget* lv_;
  QPushButton* cmdAction_;
  bool placed_ = false;
};
