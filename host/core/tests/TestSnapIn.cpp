// A snap-in for the host's tests, built twice under two names (SNAPIN_NAME, SNAPIN_PROGID,
// SNAPIN_CLSID). What it does is read from the host's configuration, which it gets in Init:
//   TestSnapInLog           file to which every call appends one line "<name>.<member> <args>"
//   TestSnapInRename        names of the snap-ins whose BeforeFileSave appends "-<name>"
//   TestSnapInFail          "<name>.<member>": that member raises error 9001
//   TestSnapInMenu<name>    "menu|caption|tag": the one item of its menu table
//   TestSnapInCommand<name> steps run through the host's command object when its menu item
//                           with the tag "command" is clicked, separated by ";":
//                           "SetCameraSetting <setting> <number>", "FocalLength <number>" (set on
//                           the camera module the command object hands out), "ApplyConfigChanges"
// Registering the server also adds its SnapIns entry.
#include "FWK_SnapIn.h"
#include "SnapInRegistration.h"
#include "automation/ErrorRecord.h"
#include "automation/LateBinding.h"
#include "automation/SafeArray.h"
#include "com/ClassFactory.h"
#include "com/InprocServer.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace FWKCam2;

// Parsed at compile time from the build's macro, so each of the two builds registers under its own
// class id.
constexpr zel::Guid kClassId = zel::Guid::parse(SNAPIN_CLSID);

// The member list is expanded here under the macros of DescribeEmpty.h, which gives TestSnapIn a
// base whose members it can override one by one.
class EmptySnapIn : public FWK_SnapIn {
 public:
#include "com/DescribeEmpty.h"
#include "FWK_SnapIn.members"
#include "com/DescribeEnd.h"
};

// Each member the host calls goes through call(), which logs it and may then raise the configured
// error, so whatever stands after call() in a member runs only when the call is not refused.
class TestSnapIn : public zel::ComObject<TestSnapIn, EmptySnapIn> {
 public:
  void AfterCapture(const std::string& s) override { call("AfterCapture", s); }
  void BeforeCapture() override { call("BeforeCapture", ""); }
  void AfterDownloadPic(zel::SafeArray& bytes) override {
    // The size stands for the picture in the log; the bytes themselves are neither logged nor
    // changed.
    call("AfterDownloadPic", std::to_string(bytes.size()));
  }
  void BeforeDownloadPic(std::int32_t n) override { call("BeforeDownloadPic", std::to_string(n)); }
  void AfterFileSave(const std::string& s) override { call("AfterFileSave", s); }
  void BeforeFileSave(std::string& name) override {
    // Logged before the rename, so the log shows the name as the host passed it in.
    call("BeforeFileSave", name);
    // The commas put around both the list and the name make this a match on whole entries: for a
    // snap-in "A", the list "AB,C" becomes ",AB,C,", which does not contain ",A,". Blanks are not
    // trimmed, so the list must be written without them.
    if (("," + config("TestSnapInRename") + ",").find("," SNAPIN_NAME ",") != std::string::npos)
      name += "-" SNAPIN_NAME;
  }
  void AfterUpdatePreview() override { call("AfterUpdatePreview", ""); }
  void BeforeDownloadAll(std::string& dir, bool& showDialog) override {
    call("BeforeDownloadAll", dir + "," + (showDialog ? "1" : "0"));
  }
  void AfterDownloadAll(const std::string& dir) override { call("AfterDownloadAll", dir); }
  void BeforeMotionDetected() override { call("BeforeMotionDetected", ""); }
  void AfterMotionDetected(const std::string& file, const std::string& region, double changed,
                           double& total) override {
    // The casts cut off the fraction, so 12.7 is logged as 12.
    call("AfterMotionDetected", file + "," + region + "," + std::to_string(static_cast<long long>(changed)) + "," +
                                    std::to_string(static_cast<long long>(total)));
  }
  void BeforeUpdatePreview(FWKPreviewTypes& size) override {
    call("BeforeUpdatePreview", std::to_string(size));
  }
  void putref_FWKCommand(zel::ComPtr<FWK_Command>& command) override {
    // The host may hand over the command object before Init; the log line then waits in pending_.
    command_ = command;
    call("FWKCommand", command ? "set" : "nothing");
  }
  void Init(zel::ComPtr<zel::IDispatch>& config) override {
    // The configuration must be stored before call(), which reads the log file's name from it.
    // Lines queued earlier are written ahead of the Init line.
    config_ = config;
    call("Init", "");
  }
  zel::Variant GetMenuInfo() override {
    call("GetMenuInfo", "");
    std::string item = config("TestSnapInMenu" SNAPIN_NAME);
    if (item.empty()) return {};
    // "File|Go|command" gives a = 4 and b = 7, hence "File", then two characters from position 5,
    // "Go", and the rest from position 8, "command".
    size_t a = item.find('|'), b = item.find('|', a + 1);
    // The first dimension, 0 to 2, runs over menu, caption and tag; the second, 0 to 0, holds the
    // single item.
    zel::SafeArray table = zel::SafeArray::twoDim(zel::VT_VARIANT, 0, 2, 0, 0);
    table.put(0, 0, zel::Variant(item.substr(0, a)));
    table.put(1, 0, zel::Variant(item.substr(a + 1, b - a - 1)));
    table.put(2, 0, zel::Variant(item.substr(b + 1)));
    return zel::Variant(std::move(table));
  }
  bool HandleMenu(const std::string& n, const std::string& c, const std::string& t) override {
    call("HandleMenu", n + "," + c + "," + t);
    if (t == "command") runCommands(config("TestSnapInCommand" SNAPIN_NAME));
    return true;
  }
  void Shutdown() override {
    // Logged before the references are dropped, since call() needs the configuration for the log
    // file and the failure setting.
    call("Shutdown", "");
    command_ = nullptr;
    config_ = nullptr;
  }
  // Uses log() and not call(): an exception must not leave a destructor. After Shutdown the line
  // still finds its file, because logFile_ keeps the last name read.
  ~TestSnapIn() override { log("released", ""); }

 private:
  std::string config(const std::string& key) {
    // Without a configuration, before Init or after Shutdown, each setting reads as empty.
    if (!config_) return {};
    zel::Variant item = zel::LateBinding::get(config_, "Item", {zel::Variant(key), zel::Variant("")});
    return zel::LateBinding::get(item.toDispatch(), "Value").toString();
  }
  void runCommands(const std::string& steps) {
    if (!command_) return;
    std::istringstream list(steps);
    for (std::string step; std::getline(list, step, ';');) {
      std::istringstream words(step);
      std::string verb;
      words >> verb;
      if (verb == "SetCameraSetting") {
        std::int32_t setting = 0, value = 0;
        // A number that is missing or cannot be read leaves 0.
        words >> setting >> value;
        FWKCameraSettings which = static_cast<FWKCameraSettings>(setting);
        zel::Variant v(value);
        command_->SetCameraSetting(which, v);
      } else if (verb == "FocalLength") {
        std::int32_t value = 0;
        words >> value;
        command_->get_FWKCamera()->put_FocalLength(value);
      } else if (verb == "ApplyConfigChanges") {
        command_->ApplyConfigChanges();
      }
      // Written after the step has run, so a step that throws leaves no "Command" line and ends
      // the list. A step with an unknown verb does nothing but is still logged.
      log("Command", step);
    }
  }
  void log(const std::string& member, const std::string& args) {
    // Calls before Init (the command object) are written once the log file is known.
    if (logFile_.empty()) {
      // Only lines from before Init are queued. With a configuration that names no log file, the
      // line is dropped.
      if (!config_) pending_.push_back({member, args});
      return;
    }
    // The queue is emptied before its lines are written, because log() calls itself for each of
    // them and must find nothing pending then.
    auto pending = std::move(pending_);
    pending_.clear();
    for (auto& [m, a] : pending) log(m, a);
    // Opened for appending and closed again for each line, so both snap-ins can write to one file
    // in turn and a line is there as soon as the call returns.
    if (std::FILE* f = std::fopen(logFile_.c_str(), "a")) {
      std::fprintf(f, "%s.%s%s%s\n", SNAPIN_NAME, member.c_str(), args.empty() ? "" : " ", args.c_str());
      std::fclose(f);
    }
  }
  void call(const std::string& member, const std::string& args) {
    // Read anew on each call, so a changed log file takes effect at the next one.
    if (config_) logFile_ = config("TestSnapInLog");
    log(member, args);
    // Checked after logging, so a refused call appears in the log too. The whole "<name>.<member>"
    // must match, which limits the failure to one member of one snap-in.
    if (config_ && config("TestSnapInFail") == SNAPIN_NAME "." + member)
      throw zel::ErrorRecord(9001, SNAPIN_PROGID, member + " refused by " SNAPIN_NAME ".");
  }

  zel::ComPtr<FWK_Command> command_;
  zel::ComPtr<zel::IDispatch> config_;
  std::string logFile_;
  std::vector<std::pair<std::string, std::string>> pending_;
};

const zel::CoClassEntry classes[] = {
    {kClassId, SNAPIN_NAME, SNAPIN_PROGID ".1", SNAPIN_PROGID, &zel::ClassFactory<TestSnapIn>::get},
};

// Built on first use, inside the try block of the entry point that asks for it, so an exception
// from the constructor becomes a result code.
const zel::InprocServer& server() {
  static const zel::InprocServer s(classes);
  return s;
}

}  // namespace

// The out pointer is checked first and then cleared, so a caller that passes a bad id gets null
// back. No exception may cross this exported boundary.
ZEL_EXPORT zel::HRESULT DllGetClassObject(const zel::Guid* clsid, const zel::Guid* iid, void** out) {
  if (!out) return zel::E_POINTER;
  *out = nullptr;
  if (!clsid || !iid) return zel::E_INVALIDARG;
  try {
    return server().getClassObject(*clsid, *iid, out);
  } catch (...) {
    return zel::E_UNEXPECTED;
  }
}
ZEL_EXPORT zel::HRESULT DllCanUnloadNow() { return zel::InprocServer::canUnloadNow(); }
ZEL_EXPORT zel::HRESULT DllRegisterServer() {
  try {
    // The address of a function in this library identifies the module to register.
    zel::HRESULT hr = server().registerServer(
        zel::SharedLibrary::moduleOf(reinterpret_cast<const void*>(&DllGetClassObject)));
    // The SnapIns entry is added only once the server itself is registered.
    if (zel::failed(hr)) return hr;
    return SnapInRegistration::Register(SNAPIN_NAME, SNAPIN_PROGID) == 0 ? zel::S_OK : zel::E_FAIL;
  } catch (...) {
    return zel::E_UNEXPECTED;
  }
}
ZEL_EXPORT zel::HRESULT DllUnregisterServer() {
  try {
    // Undone in the reverse order of registration: the SnapIns entry goes first, then the server.
    SnapInRegistration::Unregister(SNAPIN_NAME, SNAPIN_PROGID);
    return server().unregisterServer();
  } catch (...) {
    return zel::E_UNEXPECTED;
  }
}
ZEL_EXPORT const zel::TypeLibrary* DllGetTypeLibrary() { return nullptr; }
ZEL_EXPORT const zel::Resource* DllGetResources() { return nullptr; }
