// The other process of the event manager's tests, a writer as the shutter program is:
// creates the event manager by ProgID from the registry and, late-bound, for each name
// given: AddEvent, SignalEvent, RemoveEvent.
//   zel_signalhub_peer NAME...
#include <QCoreApplication>
#include <cstdio>
#include <string>

#include "ZELSignalhubLib.h"
#include "automation/ErrorRecord.h"
#include "automation/LateBinding.h"
#include "com/ComRuntime.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: zel_signalhub_peer NAME...\n");
    return 2;
  }
  try {
    auto hub = zel::ComRuntime::CreateObjectAs<zel::IDispatch>(ZELSignalhub::kVersionIndependentProgId);
    for (int i = 1; i < argc; ++i) {
      for (zel::DispId id : {ZELSignalhub::DISPID_AddEvent, ZELSignalhub::DISPID_SignalEvent,
                             ZELSignalhub::DISPID_RemoveEvent}) {
        std::vector<zel::Variant> args = {zel::Variant(std::string(argv[i]))};
        zel::LateBinding::invoke(hub.get(), id, zel::DispatchKind::Method, args);
      }
    }
    return 0;
  } catch (const zel::ErrorRecord& e) {
    std::fprintf(stderr, "%d %s %s\n", e.number(), e.source().c_str(), e.description().c_str());
    return 1;
  }
}
