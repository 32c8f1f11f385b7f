#pragma once
// The object the tests call across processes.

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "automation/DispatchBinding.h"
#include "automation/DispatchObject.h"
#include "automation/LateBinding.h"
#include "automation/SafeArray.h"

class EchoObject : public zel::DispatchObject {
 public:
  // Runs inside Wait before it returns (the tests kill the server from there).
  static inline std::function<void()> onWait;
  // The "window" of a local server that serves this class; closing it calls onWindowClosed.
  static inline bool windowOpen = false;
  static inline std::function<void()> onWindowClosed;

  zel::Variant Echo(zel::Variant v) { return v; }
  int Pid() { return static_cast<int>(::getpid()); }
  // The settings store the process runs on ($ZEL_REGISTRY, "" when unset).
  std::string Store() {
    const char* store = std::getenv("ZEL_REGISTRY");
    return store ? store : "";
  }
  void Twice(int& n, std::string& s, zel::Variant& v) {
    n *= 2;
    s += "!";
    v = zel::Variant(zel::SafeArray::fromBytes(std::vector<std::uint8_t>{1, 2, 3}, 1));
  }
  void Fail(int& touched) {
    touched = 7;  // written back although the member raises
    zel::ErrorRecord::passOn("EchoObject.Fail", [] {
      throw zel::ErrorRecord(5001, "Inner.Raise", "It went wrong", "echo.hlp", 4711);
    });
  }
  // Calls back into the caller's object while the caller waits for this call.
  zel::Variant CallBack(zel::Variant target, zel::Variant arg) {
    return zel::LateBinding::call(target.toDispatch(), "Echo", {arg});
  }
  // Calls the caller's Notify, then returns; the caller may kill this process meanwhile.
  int Wait(zel::Variant target) {
    zel::LateBinding::call(target.toDispatch(), "Notify", {});
    return 1;
  }
  void Notify() {
    if (onWait) onWait();
  }
  zel::ComPtr<zel::IDispatch> kept;
  zel::Variant Self() { return zel::Variant::fromDispatch(this); }
  // Keeps an object (of any process) and calls it later by member name.
  void Keep(zel::Variant target) { kept = target.toDispatch(); }
  zel::Variant CallKept(std::string member) { return zel::LateBinding::call(kept, member, {}); }
  void Drop() { kept = {}; }
  // Fails as its argument says: "memory" (std::bad_alloc), "words" (an exception that is no
  // error record), "nothing" (no exception class at all).
  void Throw(std::string how) {
    if (how == "memory") throw std::bad_alloc();
    if (how == "words") throw std::runtime_error("the echo went astray");
    throw 42;
  }
  void ShowWindow(bool open) {
    windowOpen = open;
    if (!open && onWindowClosed) onWindowClosed();
  }

 protected:
  const zel::DispatchTable& dispatchTable() const override {
    using B = zel::DispatchBinding;
    static const zel::DispatchTable table("EchoObject", {
        B::method<&EchoObject::Echo>("Echo", 1, {"v"}),
        B::method<&EchoObject::Pid>("Pid", 2),
        B::method<&EchoObject::Twice>("Twice", 3, {"n", "s", "v"}),
        B::method<&EchoObject::Fail>("Fail", 4, {"touched"}),
        B::method<&EchoObject::CallBack>("CallBack", 5, {"target", "arg"}),
        B::method<&EchoObject::Wait>("Wait", 6, {"target"}),
        B::method<&EchoObject::Notify>("Notify", 7),
        B::method<&EchoObject::Self>("Self", 8),
        B::method<&EchoObject::ShowWindow>("ShowWindow", 9, {"open"}),
        B::method<&EchoObject::Keep>("Keep", 10, {"target"}),
        B::method<&EchoObject::CallKept>("CallKept", 11, {"member"}),
        B::method<&EchoObject::Drop>("Drop", 12),
        B::method<&EchoObject::Store>("Store", 13),
        B::method<&EchoObject::Throw>("Throw", 14, {"how"}),
    }, {});
    return table;
  }
};
