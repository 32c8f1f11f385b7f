/*
 * Adds and removes a snap-in's name and ProgID under one machine-wide key, handing registry error
 * numbers back.
 */
#include "SnapInRegistration.h"

#include "registry/RegKey.h"

namespace FWKCam2 {

const char* SnapInRegistration::Key() { return "SOFTWARE\\Vellmar\\Framewick\\1.5\\SnapIns"; }

long SnapInRegistration::Register(const std::string& name, const std::string& progId) {
  zel::RegKey key;
  long rc = key.Create(zel::HKEY_LOCAL_MACHINE, Key());
  if (rc != 0) return rc;
  return key.SetString(name, progId);
}

long SnapInRegistration::Unregister(const std::string& name, const std::string& progId) {
  zel::RegKey key;
  long rc = key.Open(zel::HKEY_LOCAL_MACHINE, Key(), zel::KEY_ALL_ACCESS);
  // 2 is Windows' file-not-found code: without the key there is no entry to remove, so that counts
  // as success.
  if (rc == 2) return 0;
  if (rc != 0) return rc;
  std::string current;
  if (key.GetString(name, current) != 0 || current != progId) return 0;
  return key.DeleteValue(name);
}

}  // namespace FWKCam2
