/*
 * Loads the enabled snap-ins, hands each one the command object and the configuration, and passes
 * menu clicks and host events on to them until shutdown. LoadSnapIns fills oSnapIns, which the
 * other methods walk in load order. A slot may be null, because its snap-in is still being
 * initialised, failed to do so or was shut down, so each walk tests for that. Errors from menu
 * handling and shutdown are swallowed per snap-in, while an error from an event handler ends the
 * walk and reaches the caller.
 */
#include "SnapInHost.h"

#include "CCommandObject.h"
#include "automation/ErrorRecord.h"
#include "automation/SafeArray.h"
#include "com/ComRuntime.h"
#include "modMain.h"

#include <array>

namespace zel {

using namespace FWKCam2;

namespace {

constexpr std::int32_t kErrCreateSnapIn = 1030;
constexpr std::int32_t kErrInvalidMenuItem = 1031;
constexpr std::int32_t kErrInvalidParameterList = 1032;
constexpr std::int32_t kTextInitializingSnapIn = 402;

Variant messageData(std::initializer_list<Variant> values) {
  return Variant(SafeArray::of(VT_VARIANT, values));
}

// Strips spaces only, not tabs or line ends; a text of nothing but spaces comes back empty.
std::string trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// The number of elements each event's argument list holds (0: the event has none).
std::size_t argumentCount(SnapInEvents e) {
  // Must agree with the elements callEvent reads by index: a new event with arguments needs its
  // count here, or the default of 0 lets it through unchecked.
  switch (e) {
    case sieAfterCapture:
    case sieAfterDownloadAll:
    case sieAfterDownloadPic:
    case sieAfterFileSave:
    case sieAfterTimelapseInterval:
    case sieBeforeDownloadPic:
    case sieBeforeFileSave:
    case sieBeforeUpdatePreview:
      return 1;
    case sieBeforeDownloadAll:
      return 2;
    case sieAfterMotionDetected:
      return 4;
    default:
      return 0;
  }
}

// A snap-in by ProgID: an object of this process answers the contract itself; an object of
// another process (a local server, reached over the bus) is known only late bound and is
// used through the contract's proxy when it answers the contract's member names. Null when
// the object is no snap-in.
ComPtr<FWK_SnapIn> createSnapIn(const std::string& progId) {
  ComPtr<IUnknown> object = ComRuntime::CreateObject(progId);
  if (auto direct = object.as<FWK_SnapIn>()) return direct;
  auto dispatch = object.as<IDispatch>();
  if (!dispatch) return {};
  // All four names must resolve before the object is wrapped; one unknown name makes it no
  // snap-in, and the caller reports that the same way as a failed creation.
  for (const char* name : {"Init", "GetMenuInfo", "HandleMenu", "Shutdown"}) {
    DispId id = 0;
    if (!succeeded(dispatch->GetIDsOfNames(name, &id))) return {};
  }
  return ProxyFactory<FWK_SnapIn>::wrap(dispatch);
}

}  // namespace

std::string SnapInHost::Key() { return std::string(modMain::kMainKey) + "\\SnapIns\\"; }

void SnapInHost::LoadSnapIns() {
  ErrorRecord::passOn("modMain.LoadSnapIns", [&] {
    IHostWindows& windows = host_.Windows();
    oSnapInSettings = ComPtr<_Settings>(Settings::create());
    oSnapInSettings->Load("HKEY_LOCAL_MACHINE", Key());
    oCommandObject = ComPtr<FWK_Command>(CCommandObject::create(host_));
    nSnapInCount = 0;
    if (!host_.oConfig) throw ErrorRecord::objectNotSet();
    // Commas on both ends make the search match whole names: the default ",FindKor" becomes
    // ",,FindKor,", in which ",FindKor," is found but ",Find," is not. The match is
    // case-sensitive.
    std::string enabled =
        "," + host_.oConfig->get_Item(Variant("EnabledSnapIns"))->get_Value().toString() + ",";
    const std::int32_t count = oSnapInSettings->get_Count();
    // The settings collection is read by position starting at 1, so the loop includes count
    // itself.
    for (std::int32_t i = 1; i <= count; ++i) {
      ComPtr<_Setting> entry = oSnapInSettings->get_Item(Variant(i));
      std::string name = entry->get_Name();
      if (name.empty() || enabled.find("," + name + ",") == std::string::npos) continue;
      windows.UpdateStatus(0, host_.Err().FormatMessage(kTextInitializingSnapIn, messageData({Variant(name)})),
                           true);
      ComPtr<FWK_SnapIn> snapIn;
      std::string cause;
      // A creation error is kept as text and leaves snapIn null, so it joins the path of an object
      // that was created but is no snap-in; in that case cause stays empty.
      try {
        snapIn = createSnapIn(entry->get_Value().toString());
      } catch (const ErrorRecord& e) {
        host_.Err().CopyErrorInfo(e);
        cause = trimmed(e.description());
      }
      if (!snapIn) {
        // Not registered, not startable, or no snap-in: shown, and the next one is tried. The
        // box keeps its own text and adds the creation error's words as a second line (the
        // server that the bus could not start, and why), which 1030 alone would hide.
        const Variant data = messageData({Variant(name)});
        std::string text = host_.Err().FormatMessage(kErrCreateSnapIn, data);
        if (!cause.empty()) text += "\r\n" + cause;
        try {
          host_.Err().Raise(kErrCreateSnapIn, "modMain.LoadSnapIns!Framewick", text, std::string(), 0, data);
        } catch (const ErrorRecord& shown) {
          // DisplayError shows what the error object holds, so the caught error is copied there
          // first.
          host_.Err().CopyErrorInfo(shown);
          windows.DisplayError(host_.Err());
        }
        continue;
      }
      // The slot is added empty and filled only after Init and the menu have succeeded. Events
      // raised meanwhile reach the snap-ins loaded earlier but not this one, and if Init throws,
      // the slot stays null and is passed over.
      oSnapIns.emplace_back();
      ComPtr<FWK_Command> command = oCommandObject;
      // Handed over before Init, so that the snap-in already has the host's command object while
      // it initialises.
      snapIn->putref_FWKCommand(command);
      // Init gets this local reference and may replace it; host_.oConfig itself changes only after
      // the new object has proved to be a settings collection.
      ComPtr<IDispatch> config(host_.oConfig.get());
      snapIn->Init(config);
      // A configuration object the snap-in leaves behind becomes the host's collection.
      if (config.get() != static_cast<IDispatch*>(host_.oConfig.get())) {
        ComPtr<_Settings> replaced;
        if (config) {
          void* p = nullptr;
          // QueryInterface has already counted the reference it returns, hence adopt.
          if (succeeded(config->QueryInterface(_Settings::iid, &p)))
            replaced = ComPtr<_Settings>::adopt(static_cast<_Settings*>(p));
        }
        // Reached with null when the snap-in cleared the reference or left an object of another
        // kind. The error ends the loading of the remaining snap-ins too.
        if (!replaced) throw ErrorRecord::typeMismatch();
        host_.oConfig = replaced;
      }
      LoadSnapInMenu(snapIn->GetMenuInfo(), name);
      oSnapIns.back() = snapIn;
      ++nSnapInCount;
    }
    // The count includes the separator, so 1 means that no snap-in added an item and the menu
    // stays disabled.
    windows.EnableSnapInMenu(windows.SnapInMenuCount() > 1);
    windows.UpdateStatus(0, std::string(), false);
  });
}

// Expects a two-dimensional array: the first dimension holds menu, caption and tag, the second has
// one entry per menu item. Indexes start from the array's own lower bounds, so a table declared
// from 0 and one declared from 1 both work. An empty value means the snap-in has no menu items.
void SnapInHost::LoadSnapInMenu(const Variant& vMenuInfo, const std::string& name) {
  ErrorRecord::passOn("frmMain.LoadSnapInMenu", [&] {
    Variant table = vMenuInfo.deref();
    if (table.isEmpty()) return;
    if (!table.isArray() || table.array().dims() != 2) throw ErrorRecord::typeMismatch();
    const SafeArray& a = table.array();
    static const std::array<const char*, 7> menus = {"mnuFile", "mnuView", "mnuTools", "mnuMotion",
                                                      "mnuSnapIns", "mnuHelp", "mnuMain"};
    const std::int32_t field = a.lbound(1);
    for (std::int32_t k = a.lbound(2); k <= a.ubound(2); ++k) {
      std::string menu = a.get(field, k).toString();
      std::string caption = a.get(field + 1, k).toString();
      std::string tag = a.get(field + 2, k).toString();
      // A blank menu name raises 1031 with the item's data; items added before it remain. A name
      // that is not blank but matches none of the known menus adds nothing and raises no error.
      if (trimmed(menu).empty())
        host_.Err().Raise(kErrInvalidMenuItem, "Framewick", std::string(), std::string(), 0,
                          messageData({Variant(name), Variant(menu), Variant(caption), Variant(tag)}));
      for (const char* m : menus)
        if (menu == m) host_.Windows().AddMenuItem(menu, caption, tag);
    }
  });
}

void SnapInHost::SendSnapInMenu(const std::string& sName, const std::string& sCaption,
                                const std::string& sTagData) {
  if (nSnapInCount == 0) return;
  // Each loaded snap-in gets the click, whichever one added the item; they tell their own items
  // apart by the name, caption and tag.
  for (auto& snapIn : oSnapIns) {
    if (!snapIn) continue;
    // Caught per snap-in, so that one failing handler does not keep the click from those after it.
    try {
      (void)snapIn->HandleMenu(sName, sCaption, sTagData);
    } catch (const ErrorRecord&) {
    }
  }
}

// Snap-ins are called in load order on the same vParms, so a value changed by one is what the next
// one receives, and the caller reads the last state after the call.
void SnapInHost::ThrowSnapInEvent(SnapInEvents fEvent, std::span<Variant> vParms) {
  ErrorRecord::passOn("CApplication.ThrowSnapInEvent", [&] {
    if (nSnapInCount == 0) return;
    // Values outside the enumeration's range are ignored without an error.
    if (fEvent < 0 || fEvent > sieBeforeUpdatePreview) return;
    for (auto& snapIn : oSnapIns) {
      if (!snapIn) continue;
      std::size_t n = argumentCount(fEvent);
      // Checked before callEvent indexes into the arguments, which it does without a test of its
      // own. Events that take no arguments skip the check, and whatever is passed with them is
      // ignored.
      if (n != 0 && vParms.size() != n)
        host_.Err().Raise(kErrInvalidParameterList, "Framewick", std::string(), std::string(), 0,
                          Variant::missing());
      // The handler may lead to ShutdownSnapIns, which nulls the slot; this reference keeps the
      // object alive until its call has returned.
      ComPtr<FWK_SnapIn> keep = snapIn;
      callEvent(*keep, fEvent, vParms);
    }
  });
}

// Arguments a snap-in may change are copied into typed locals, passed by reference and stored back
// after the call. If the handler throws, the store is skipped and the caller's value stays as it
// was.
void SnapInHost::callEvent(FWK_SnapIn& s, SnapInEvents e, std::span<Variant> v) {
  auto text = [&](std::size_t i) { return v[i].toString(); };
  switch (e) {
    case sieAfterCapture: s.AfterCapture(text(0)); break;
    case sieAfterDownloadAll: s.AfterDownloadAll(text(0)); break;
    case sieAfterDownloadPic: {
      SafeArray bytes = v[0].toArray();
      s.AfterDownloadPic(bytes);
      // Stored back so that the caller gets the picture bytes as the snap-in left them, even when
      // their number changed.
      v[0].store(Variant(std::move(bytes)));
      break;
    }
    case sieAfterFileSave: s.AfterFileSave(text(0)); break;
    case sieAfterMotionDetected: {
      std::string file = text(0), region = text(1);
      double changed = v[2].toDouble(), total = v[3].toDouble();
      s.AfterMotionDetected(file, region, changed, total);
      // Of the four values only total is written back; changes to the other three end with this
      // call.
      v[3].store(Variant(total));
      break;
    }
    case sieAfterMotionDetectionStart: s.AfterMotionDetectionStart(); break;
    case sieAfterMotionDetectionStop: s.AfterMotionDetectionStop(); break;
    case sieAfterTimelapseInterval: s.AfterTimelapseInterval(text(0)); break;
    case sieAfterTimelapseStart: s.AfterTimelapseStart(); break;
    case sieAfterTimelapseStop: s.AfterTimelapseStop(); break;
    case sieAfterUpdatePreview: s.AfterUpdatePreview(); break;
    case sieBeforeCapture: s.BeforeCapture(); break;
    case sieBeforeDownloadAll: {
      std::string folder = text(0);
      bool show = v[1].toBool();
      s.BeforeDownloadAll(folder, show);
      v[0].store(Variant(folder));
      v[1].store(Variant(show));
      break;
    }
    case sieBeforeDownloadPic: s.BeforeDownloadPic(v[0].toI4()); break;
    case sieBeforeFileSave: {
      std::string name = text(0);
      s.BeforeFileSave(name);
      v[0].store(Variant(name));
      break;
    }
    case sieBeforeMotionDetected: s.BeforeMotionDetected(); break;
    case sieBeforeMotionDetectionStart: s.BeforeMotionDetectionStart(); break;
    case sieBeforeMotionDetectionStop: s.BeforeMotionDetectionStop(); break;
    case sieBeforeTimelapseInterval: s.BeforeTimelapseInterval(); break;
    case sieBeforeTimelapseStart: s.BeforeTimelapseStart(); break;
    case sieBeforeTimelapseStop: s.BeforeTimelapseStop(); break;
    case sieBeforeUpdatePreview: {
      // The preview size travels as a plain number in the Variant, so it is cast to the
      // enumeration for the call and back again for the store.
      auto size = static_cast<FWKPreviewTypes>(v[0].toI4());
      s.BeforeUpdatePreview(size);
      v[0].store(Variant(static_cast<std::int32_t>(size)));
      break;
    }
  }
}

void SnapInHost::ShutdownSnapIns() {
  if (nSnapInCount == 0) return;
  for (auto& snapIn : oSnapIns) {
    if (!snapIn) continue;
    // A snap-in that fails to shut down is still released below, and the next ones get their turn.
    try {
      snapIn->Shutdown();
    } catch (const ErrorRecord&) {
    }
    // Slots are nulled, not erased, which keeps this loop and any walk already under way valid.
    // nSnapInCount keeps its value, so later calls still walk the list but find nothing to call,
    // and a second shutdown does nothing.
    snapIn = nullptr;
  }
}

}  // namespace zel
