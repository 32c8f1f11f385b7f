#pragma once
// The host finds its snap-ins in the SnapIns key of its main settings key (value name: the
// snap-in's name, value: the ProgID of its class). A snap-in server adds its entry when it
// is registered and removes it when it is unregistered.

#include <string>

namespace FWKCam2 {

class SnapInRegistration {
 public:
  // HKEY_LOCAL_MACHINE "SOFTWARE\Vellmar\Framewick\1.5\SnapIns".
  static const char* Key();
  // Returns 0 or the registry's error number.
  static long Register(const std::string& name, const std::string& progId);
  // Removes the entry only when it still names progId (another server's entry stays).
  static long Unregister(const std::string& name, const std::string& progId);
};

}  // namespace FWKCam2
