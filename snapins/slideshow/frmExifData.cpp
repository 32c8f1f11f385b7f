/*
 * Builds the picture information window in code, fills its list on demand and lays it out by hand
 * in twips. The constructor creates the controls, resolves the texts, restores the position and
 * only then lets Form_Resize work; resize and show events run through that same method. LoadData
 * can be called again for another picture, since it starts by clearing the list. Closing stores
 * the position. Error records raised in the constructor, the layout and the close are displayed
 * here, while those from LoadData go to its caller.
 */
#include "frmExifData.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>

#include <cmath>
#include <cstdio>

#include "FormsRuntime.h"
#include "automation/SafeArray.h"
#include "modMain.h"

namespace {

// Rounds to the nearest pixel: at 15 twips to a pixel, 5685 twips give 379.
int px(double twips) { return static_cast<int>(std::lround(twips / zel::forms::twipsPerPixelX())); }
int py(double twips) { return static_cast<int>(std::lround(twips / zel::forms::twipsPerPixelY())); }

}  // namespace

frmExifData::frmExifData(slidora::modMain& program, QWidget* parent) : QWidget(parent, Qt::Window), program_(program) {
  setObjectName("frmExifData");
  setWindowTitle("275");
  zel::forms::setTag(this, "275");
  resize(px(5685), py(6735));
  lv_ = new QTreeWidget(this);
  lv_->setObjectName("lv");
  lv_->setColumnCount(2);
  lv_->setHeaderLabels({"277", "278"});
  lv_->setRootIsDecorated(false);
  lv_->setGeometry(px(120), py(120), px(5445), py(5800));
  cmdAction_ = new QPushButton("276", this);
  cmdAction_->setObjectName("cmdAction");
  zel::forms::setTag(cmdAction_, "276");
  cmdAction_->resize(px(1215), py(375));
  connect(cmdAction_, &QPushButton::clicked, this, [this] {
    try {
      close();
    } catch (zel::ErrorRecord& e) {
      e.addCaller("frmExifData.cmdAction_Click");
      program_.err().DisplayError(e, 0);
    }
  });
  try {
    program_.err().LoadResStringsForm(this);
    for (int c = 0; c < 2; ++c) {
      bool numeric = false;
      const int n = lv_->headerItem()->text(c).toInt(&numeric);
      // A header that reads as a whole number is the id of a string resource; other text stays as
      // it is.
      if (numeric) lv_->headerItem()->setText(c, QString::fromStdString(program_.err().GetStringResource(n)));
    }
    program_.misc().SetFormPosition(this, program_.settings().get());
  } catch (zel::ErrorRecord& e) {
    e.addCaller("frmExifData.Form_Load");
    program_.err().DisplayError(e, 0);
  }
  // Until here Form_Resize returns at once, so restoring the position lays nothing out. The flag
  // is set even when loading failed, so the window still gets its layout.
  placed_ = true;
  Form_Resize();
}

void frmExifData::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Form_Resize();
}

void frmExifData::LoadData(const zel::Variant& vData) {
  lv_->clear();
  if (vData.isEmpty()) return;
  const zel::SafeArray table = vData.toArray();
  // The second dimension counts the rows; the first picks the name (0) or the value (1).
  for (std::int32_t r = table.lbound(2); r <= table.ubound(2); ++r) {
    auto* item = new QTreeWidgetItem(lv_);
    item->setText(0, QString::fromStdString(table.get(0, r).toString()));
    const zel::Variant value = table.get(1, r);
    if (value.isArray()) {
      const zel::SafeArray a = value.toArray();
      std::string s;
      for (std::size_t k = 0; k < a.size(); ++k) {
        const zel::Variant e = a.getFlat(k);
        if (e.valueType() == zel::VT_UI1) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "%X", e.toByte());
          s += program_.misc().FormatHex(hex, 2);
        } else {
          s += e.toString();
        }
        s += "/";
      }
      // Each element adds a "/", so the text is empty only for an array without elements. That is
      // an error, and the check also keeps pop_back() off an empty string. Elements 1 and 2 give
      // "1/2/", then "1/2".
      if (s.empty()) throw zel::ErrorRecord::invalidProcedureCall();
      s.pop_back();
      item->setText(1, QString::fromStdString(s));
    } else {
      item->setText(1, QString::fromStdString(value.toString()));
    }
    // A value longer than its column is read whole in its tool tip.
    item->setToolTip(1, item->text(1));
  }
  // The names are shown whole; the values take the rest of the width.
  lv_->resizeColumnToContents(0);
}

void frmExifData::Form_Resize() {
  if (!placed_ || zel::forms::windowState(this) != 0) return;
  try {
    const zel::forms::TwipsRect r = zel::forms::normalRect(this);
    // Smaller sizes would give the list a negative width or height.
    if (r.width < 300 || r.height < 1100) throw zel::ErrorRecord(380, "", "Invalid property value");
    // With a height of 6735 the list ends at 100 + 5635 = 5735, and the button starts 100 twips
    // lower, at 5835.
    lv_->setGeometry(px(100), py(100), px(r.width - 300), py(r.height - 1100));
    const double buttonWidth = cmdAction_->width() * zel::forms::twipsPerPixelX(this);
    cmdAction_->move(px(r.width / 2 - buttonWidth / 2), py(r.height - 900));
  } catch (zel::ErrorRecord& e) {
    e.addCaller("frmExifData.Form_Resize");
    program_.err().DisplayError(e, 0);
  }
}

void frmExifData::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Form_Resize();
}

void frmExifData::closeEvent(QCloseEvent* event) {
  try {
    // The main window may already have released the settings when it unloaded; then there is
    // nowhere to store the position.
    if (program_.settings()) program_.misc().SaveFormPosition(this, program_.settings().get());
  } catch (zel::ErrorRecord& e) {
    e.addCaller("frmExifData.Form_Unload");
    program_.err().DisplayError(e, 0);
  }
  event->accept();
}
