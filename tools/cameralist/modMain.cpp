/*
 * Prepares what the window needs, opens it, and saves the program's own settings at the end. Main
 * loads both collections before it creates the window, whose closing calls Shutdown. The window
 * stays allocated until this object is destroyed.
 */
#include "modMain.h"


#include "frmMain.h"
#include "settings/Settings.h"

namespace korreg {

// A stored value wins over def; with none stored, "frmMain" becomes "1000,1000,4740,2250".
void ensureSetting(zel::_Settings& settings, const std::string& name, const zel::Variant& def) {
  auto item = settings.get_Item(zel::Variant(name), def);
  item->put_Value(item->get_Value());
}

modMain::modMain(std::string programFile) : programFile_(std::move(programFile)) {}

modMain::~modMain() { delete window_; }

void modMain::InitSettings() {
  zel::ErrorRecord::passOn("modMain.InitSettings", [&] {
    oSettings_ = zel::ComPtr<zel::_Settings>(zel::Settings::create());
    oSettings_->Load("HKEY_LOCAL_MACHINE", kSettingsKey);
    ensureSetting(*oSettings_, "frmMain", zel::Variant(kPositionDefault));
  });
}

bool modMain::Main() {
  try {
    zel::ErrorRecord::passOn("modMain.Main", [&] {
      InitSettings();
      // The string table is inside the program file itself.
      err_.Init(programFile_, 1000, 1999);
      utils_.LoadResources(programFile_);
      oSupportedCamera_ = zel::ComPtr<zel::_Settings>(zel::Settings::create());
      oSupportedCamera_->Load("HKEY_CURRENT_USER", kSupportedCameraKey);
      ensureSetting(*oSupportedCamera_, "Type_S", zel::Variant(std::string()));
      // Comes last because the constructor already reads both collections through Form_Load.
      window_ = new frmMain(*this);
      window_->show();
    });
    return true;
  } catch (const zel::ErrorRecord& e) {
    err_.DisplayError(e, 0);
    return false;
  }
}

void modMain::Shutdown() {
  zel::ErrorRecord::passOn("modMain.Shutdown", [&] {
    // After the first call the pointer is empty, so another call saves nothing.
    if (oSettings_) oSettings_->Save();
    oSettings_ = {};
  });
}

}  // namespace korreg
