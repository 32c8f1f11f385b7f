// The rows of the EXIF window (frmExifData::ValueText and FillRows), apart from the window
// itself: the fuzz target of the picture box fills a list with them without building the
// host's windows.
#include <QTreeWidget>

#include <cstdio>

#include "CMiscUtils.h"
#include "automation/SafeArray.h"
#include "frmExifData.h"

std::string frmExifData::ValueText(const zel::Variant& value, zel::CMiscUtils& utils) {
  if (!value.isArray()) return value.toString();
  const zel::SafeArray& a = value.array();
  std::string s;
  if (a.size() == 0) return s;
  for (std::int32_t i = a.lbound(1); i <= a.ubound(1); ++i) {
    const zel::Variant e = a.get(i);
    if (e.valueType() == zel::VT_BSTR) {
      s += e.toString();
    } else if (e.valueType() == zel::VT_UI1) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(e.toByte()));
      s += utils.FormatHex(hex, 2);
    } else {
      s += e.toString();
    }
    s += "/";
  }
  if (!s.empty()) s.pop_back();
  return s;
}

void frmExifData::FillRows(QTreeWidget* lv, const zel::Variant& table, zel::CMiscUtils& utils) {
  if (table.isEmpty()) return;
  lv->clear();
  const zel::SafeArray& t = table.array();
  if (t.dims() != 2) throw zel::ErrorRecord::subscriptOutOfRange();
  for (std::int32_t r = t.lbound(2); r <= t.ubound(2); ++r) {
    const std::string name = t.get(t.lbound(1), r).toString();
    if (name.find_first_not_of(' ') == std::string::npos) continue;
    // The value first: a value without a text adds no half row.
    const std::string value = ValueText(t.get(t.lbound(1) + 1, r), utils);
    auto* row = new QTreeWidgetItem(lv, QStringList{QString::fromStdString(name), QString::fromStdString(value)});
    // A value longer than its column ("Fired:No;StrobeReturn:N/A;Mode:...") is read whole in
    // its tool tip.
    row->setToolTip(1, QString::fromStdString(value));
  }
}
