/*
 * Starts the program, performs a trip and ends it, holding the settings, error and utility objects
 * that the windows borrow. Main loads settings and texts first, then either trips once or opens
 * the window, whose unloading calls Shutdown.
 */
#include "modMain.h"

#include "ComponentObject.h"
#include "ZELSignalhubLib.h"
#include "frmMain.h"
#include "ipc/CommandSlot.h"
#include "ipc/NamedMutex.h"
#include "process/StartLimits.h"
#include "settings/Settings.h"

#include <new>

namespace trigwell {

namespace {

// Writes the value just read back to the item: an existing value stays as it was, and a default is
// stored explicitly.
void ensureSetting(zel::_Settings& settings, const std::string& name, const zel::Variant& def) {
  auto item = settings.get_Item(zel::Variant(name), def);
  item->put_Value(item->get_Value());
}

}  // namespace

modMain::modMain(std::string programFile) : programFile_(std::move(programFile)) {}

// The window holds a reference to this object, so it is deleted before the members it uses. After
// "/C" the pointer is null, which delete accepts.
modMain::~modMain() { delete window_; }

void modMain::InitSettings() {
  zel::ErrorRecord::passOn("modMain.InitSettings", [&] {
    oSettings_ = zel::ComPtr<zel::_Settings>(zel::Settings::create());
    oSettings_->Load("HKEY_LOCAL_MACHINE", kSettingsKey);
    ensureSetting(*oSettings_, "frmMain", zel::Variant(kPositionDefault));
    ensureSetting(*oSettings_, "TimelapseInterval", zel::Variant(kIntervalDefault));
  });
}

bool modMain::Main(const std::string& commandLine) {
  try {
    bool windowOpen = false;
    zel::ErrorRecord::passOn("modMain.Main", [&] {
      InitSettings();
      err_.Init(programFile_, 1000, 1999);
      utils_.LoadResources(programFile_);
      // The whole argument text must match, so "/C x" or "/c" opens the window.
      if (commandLine == "/C") {
        TripShutter();  // one trip; no window, and the settings are not saved
        return;
      }
      window_ = new frmMain(*this);
      window_->show();
      windowOpen = true;
    });
    return windowOpen;
  } catch (const zel::ErrorRecord& e) {
    endedByError_ = true;
    err_.DisplayError(e, 0);
    return false;
  } catch (const std::bad_alloc&) {
    // Out of memory (the string table, the settings): the line alone, as a box needs memory
    // itself.
    endedByError_ = true;
    zel::process::reportOutOfMemory(programFile_.c_str());
    return false;
  }
}

void modMain::TripShutter() {
  try {
    {
      // The inner block frees the mutex before the event is signalled, so the host need not wait
      // for it when it wakes. If the lock is not gained within kSlotWaitMs, the slot stays
      // unwritten and no event is sent.
      zel::ipc::NamedMutex mutex(zel::ipc::CommandSlot::kMutexName);
      if (!mutex.lock(kSlotWaitMs)) err_.Raise(kErrSlotBusy);
      zel::ipc::CommandSlot::write(kShutterCommand);
    }
    ComponentObject hub = ComponentObject::create(kEventManagerProgId);
    for (zel::DispId id : {ZELSignalhub::DISPID_AddEvent, ZELSignalhub::DISPID_SignalEvent,
                           ZELSignalhub::DISPID_RemoveEvent})
      hub.call(id, {zel::Variant(kShutterEvent)});
  } catch (zel::ErrorRecord& e) {
    e.addCaller("frmMain.TripShutter");
    err_.Raise(e.number(), e.source(), e.description(), e.helpFile(), e.helpContext());
  }
}

void modMain::Shutdown() {
  zel::ErrorRecord::passOn("modMain.Shutdown", [&] {
    // The pointer is dropped only after saving; the test lets a repeated call pass.
    if (oSettings_) oSettings_->Save();
    oSettings_ = {};
  });
}

}  // namespace trigwell
