#pragma once
// The snap-in host: loads the enabled snap-ins listed under the SnapIns key, adds their menu
// items to the main window, hands menu clicks to them, fans the host's events out to them
// in load order (by-reference arguments flow from one snap-in to the next and back to the
// host) and shuts them down.

#include "FWK_Command.h"
#include "FWK_SnapIn.h"
#include "automation/ComPtr.h"
#include "automation/Variant.h"
#include "settings/Settings.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zel {

class modMain;

class SnapInHost {
 public:
  explicit SnapInHost(modMain& host) : host_(host) {}

  // Loads every enabled snap-in (a 1030 for one that cannot be created is shown and the
  // next one is tried); other errors end the loading and are raised with
  // "modMain.LoadSnapIns!" in front of the source.
  void LoadSnapIns();
  // Appends one snap-in's menu table to the main window's menus (1031 for an entry without
  // a menu name).
  void LoadSnapInMenu(const Variant& vMenuInfo, const std::string& name);
  // Hands a clicked menu item to every loaded snap-in; errors are ignored.
  void SendSnapInMenu(const std::string& sName, const std::string& sCaption,
                      const std::string& sTagData);
  // Calls the member of event fEvent on every loaded snap-in; the values they leave in the
  // by-reference arguments are written back into vParms. Errors are raised with
  // "CApplication.ThrowSnapInEvent!" in front of the source.
  void ThrowSnapInEvent(FWKCam2::SnapInEvents fEvent, std::span<Variant> vParms);
  // Shutdown of every loaded snap-in in load order, each entry emptied; errors ignored.
  void ShutdownSnapIns();
  void ReleaseCommandObject() { oCommandObject = nullptr; }

  ComPtr<_Settings> oSnapInSettings;
  ComPtr<FWKCam2::FWK_Command> oCommandObject;
  std::vector<ComPtr<FWKCam2::FWK_SnapIn>> oSnapIns;
  std::int32_t nSnapInCount = 0;

  // The SnapIns key under HKEY_LOCAL_MACHINE, below the main settings key.
  static std::string Key();

 private:
  void callEvent(FWKCam2::FWK_SnapIn& snapIn, FWKCam2::SnapInEvents fEvent, std::span<Variant> vParms);

  modMain& host_;
};

}  // namespace zel
