#pragma once
// Replaces the numeric texts of a window (captions, tags, tool tips designed as string
// numbers) by the texts of a string table. Shared by CUserErr and CMiscUtils, which differ
// only in the table they read; the error window uses the component's own table.
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zel {

using TextLookup = std::function<std::string(std::int32_t)>;

// wholeWindow: font, window caption and controls (LoadResStringsForm); otherwise only the
// controls (LoadResStringsAXControl). Every failing step is skipped.
void localizeWindow(QWidget* window, const TextLookup& text, bool wholeWindow);

// The component's own window localiser: texts of the component's table, the window caption
// from its tag, a missing text leaves a property as it was.
void localizeOwnWindow(QWidget* window);

// The string number of a numeric text: the text read as a number (blanks, sign, decimal
// point and exponent allowed) rounded to a signed 16-bit whole number; nothing when the
// text is not a number or the number does not fit.
std::optional<std::int32_t> stringNumber16(const QString& text);

// The whole number at the start of a text ("12abc" gives 12), 0 when there is none.
std::int32_t leadingNumber(const QString& text);

} // namespace zel
