/*
 * Screens a text with one pattern before std::stod reads it, because stod alone would take "12abc"
 * as 12 and accept "inf".
 */
#include "DialogSupport.h"

#include <regex>

namespace zel::dialogs {

std::optional<double> numericValue(const std::string& text) {
  static const std::regex re(R"(^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\s*$)");
  if (!std::regex_match(text, re)) return std::nullopt;
  try {
    const double v = std::stod(text);
    if (!std::isfinite(v)) return std::nullopt;
    return v;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace zel::dialogs
