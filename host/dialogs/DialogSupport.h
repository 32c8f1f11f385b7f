#pragma once
// Small helpers the settings windows share: placing controls in twips, the system's numeric
// test of a text, and message data for numbered errors.
#include <QWidget>

#include <cmath>
#include <optional>
#include <string>

#include "FormsRuntime.h"
#include "automation/SafeArray.h"
#include "automation/Variant.h"

namespace zel::dialogs {

// Places a control at a rectangle given in twips (a size of 0 keeps the size hint).
inline void place(QWidget* w, double left, double top, double width = 0, double height = 0) {
  const double tx = forms::twipsPerPixelX(w), ty = forms::twipsPerPixelY(w);
  const QSize hint = w->sizeHint();
  w->setGeometry(static_cast<int>(std::lround(left / tx)), static_cast<int>(std::lround(top / ty)),
                 width > 0 ? static_cast<int>(std::lround(width / tx)) : hint.width(),
                 height > 0 ? static_cast<int>(std::lround(height / ty)) : hint.height());
}

// The value of a text that reads as a number (blanks around it allowed, "." as the decimal
// separator, an exponent), as the runtime's numeric test takes it; nothing otherwise.
std::optional<double> numericValue(const std::string& text);

// The message data of a numbered error whose text has one "%".
inline Variant messageData(const std::string& text) { return Variant(SafeArray::of(VT_VARIANT, {Variant(text)})); }

}  // namespace zel::dialogs
