#pragma once
// The per-user runtime folder: $XDG_RUNTIME_DIR, or where that is unset our own
// /tmp/runtime-<uid>, created 0700 and refused when it exists with another owner or with
// rights for group or others. The suite keeps its own things in the "vellmar" folder inside.

#include <string>

namespace zel::ipc {

class RuntimeFolder {
 public:
  // The runtime folder without a trailing "/". Throws ErrorRecord 5 (access denied) for a
  // folder we must not trust, 76 (path not found) when it cannot be made.
  static std::string base();
  // base() + "/vellmar/" + sub (sub may be empty), created 0700 (with its parents inside
  // the runtime folder); no trailing "/".
  static std::string folder(const std::string& sub = {});
  // A name turned into a safe file name: letters, digits, "-", "_" and "." stay; every
  // other byte becomes "_"; an empty name or one of dots only gets a leading "_".
  static std::string safeName(const std::string& name);
};

}  // namespace zel::ipc
