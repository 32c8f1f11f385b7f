#pragma once
// The host's configuration vocabulary: every configuration key with its default, in the
// order in which a configuration is completed when it is loaded. Whole-number defaults are
// numbers (stored as REG_DWORD), the others text.

#include "automation/Variant.h"

#include <string>
#include <vector>

namespace zel {

class ConfigurationKeys {
 public:
  struct Key {
    std::string name;
    Variant value;
  };
  // The keys with their defaults; `now` (an automation date) gives the two date defaults:
  // TimelapseStartTime now, TimelapseStopTime one hour later, both "mm/dd/yyyy hh:mm:ss".
  // MotionMonitor's default is 1, but every load sets it to 0 afterwards.
  static std::vector<Key> Table(double now);
  // True when `value` is the default text of the window-rectangle key `name` (such as
  // "frmMain"): the window never stored its rectangle there, since a window stores five
  // fields and the defaults hold four. False for any other key.
  static bool IsWindowDefault(const std::string& name, const std::string& value);
};

}  // namespace zel
