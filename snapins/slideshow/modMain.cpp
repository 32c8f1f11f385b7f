/*
 * Starts the program and gives its windows access to the settings. Main loads the settings and
 * completes them with defaults, then prepares the error object, and creates and shows the main
 * window for a standalone start. Later reads and writes go through setting and setSetting, which
 * work as long as g_oSettings is held.
 */
#include "modMain.h"

#include <QDir>
#include <QStandardPaths>

#include "frmMain.h"
#include "process/StartLimits.h"
#include "settings/Settings.h"

#include <new>

namespace slidora {

modMain::modMain(std::string programFile) : programFile_(std::move(programFile)) {}

// The body runs before the members are destroyed, so the window can still use this object while it
// is being deleted.
modMain::~modMain() { delete g_frmMain; }

// The result ends in a slash: "/usr/bin/slidora" gives "/usr/bin/", and a name without a slash
// gives "./".
std::string modMain::programFolder() const {
  const auto slash = programFile_.find_last_of('/');
  return slash == std::string::npos ? std::string("./") : programFile_.substr(0, slash + 1);
}

std::string picturesFolder() {
  std::string folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation).toStdString();
  if (folder.empty()) folder = QStandardPaths::writableLocation(QStandardPaths::HomeLocation).toStdString();
  if (folder.empty() || folder.back() != '/') folder += '/';
  // Created when missing, as the pictures folder of the path tokens is.
  QDir().mkpath(QString::fromStdString(folder));
  // The path is returned even when mkpath could not create it.
  return folder;
}

void modMain::InitSettings() {
  zel::ErrorRecord::passOn("modMain.InitSettings", [&] {
    g_oSettings = zel::ComPtr<zel::_Settings>(zel::Settings::create());
    g_oSettings->Load("HKEY_LOCAL_MACHINE", kSettingsKey);
    const std::int16_t one = 1;
    // The table is built in full before the loop, so picturesFolder runs, and creates its folder,
    // even when a Folder setting is already stored.
    const std::pair<const char*, zel::Variant> table[] = {
        {"ResourceLibrary", zel::Variant(programFile_)},
        {"frmExifData", zel::Variant(kPositionDefault)},
        {"frmMain", zel::Variant(kPositionDefault)},
        {"Folder", zel::Variant(picturesFolder())},
        {"DisplayInterval", zel::Variant(one)},
        {"DisplayDuration", zel::Variant(one)},
        {"ScaleToFit", zel::Variant(one)},
        {"AutoShowFirstImage", zel::Variant(one)},
        {"Editor", zel::Variant(kEditorDefault)},
        {"Toolbar", zel::Variant(one)},
        {"Statusbar", zel::Variant(one)},
    };
    for (const auto& [name, def] : table) {
      auto item = g_oSettings->get_Item(zel::Variant(name), def);
      // Writes back the value just read, stored or default, so that setting can later ask for
      // these names without passing a default.
      item->put_Value(g_oSettings->get_Item(zel::Variant(name), def)->get_Value());
    }
  });
}

bool modMain::Main(StartMode mode) {
  mode_ = mode;
  try {
    zel::ErrorRecord::passOn("modMain.Main", [&] {
      InitSettings();
      g_oErr.Init(programFile_, 1000, 1999);
      if (mode == Standalone) {
        // Comes last because the window is handed this object, whose settings and error object
        // must be ready by then.
        g_frmMain = new frmMain(*this);
        g_frmMain->show();
      }
    });
    return true;
  } catch (const zel::ErrorRecord& e) {
    endedByError_ = true;
    g_oErr.DisplayError(e, 0);
    // Released after the error is shown; from here on setting and setSetting throw.
    g_oSettings = {};
    return false;
  } catch (const std::bad_alloc&) {
    // Out of memory (the string table, the settings): the line alone, as a box needs memory
    // itself.
    endedByError_ = true;
    zel::process::reportOutOfMemory(programFile_.c_str());
    g_oSettings = {};
    return false;
  }
}

zel::Variant modMain::setting(const std::string& name) {
  // Released by the last window's unload (a snap-in shut down): object variable not set.
  if (!g_oSettings) throw zel::ErrorRecord::objectNotSet();
  return g_oSettings->get_Item(zel::Variant(name))->get_Value();
}

bool modMain::settingBool(const std::string& name) { return setting(name).toBool(); }

void modMain::setSetting(const std::string& name, const zel::Variant& value) {
  if (!g_oSettings) throw zel::ErrorRecord::objectNotSet();
  g_oSettings->get_Item(zel::Variant(name))->put_Value(value);
}

}  // namespace slidora
