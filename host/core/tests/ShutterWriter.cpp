// Writer side of the external shutter, for the tests: zel_shutter_writer TEXT [EVENT]
// puts TEXT into the command slot (under the slot's named mutex) and signals EVENT
// (default "ZELFramewickShutter") through the event manager, which it creates by ProgID
// from the registry and calls late-bound, as the shutter program does; "-" as TEXT leaves
// the slot.
#include <QCoreApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "ZELSignalhubLib.h"
#include "automation/ErrorRecord.h"
#include "automation/LateBinding.h"
#include "com/ComRuntime.h"
#include "ipc/CommandSlot.h"
#include "ipc/NamedMutex.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: zel_shutter_writer TEXT [EVENT]\n");
    return 2;
  }
  const std::string text = argv[1];
  const std::string event = argc == 3 ? argv[2] : "ZELFramewickShutter";
  try {
    if (text != "-") {
      zel::ipc::NamedMutex mutex(zel::ipc::CommandSlot::kMutexName);
      if (!mutex.lock(1000)) {
        std::fprintf(stderr, "the command slot is busy\n");
        return 1;
      }
      zel::ipc::CommandSlot::write(text);
    }
    auto hub = zel::ComRuntime::CreateObjectAs<zel::IDispatch>(ZELSignalhub::kVersionIndependentProgId);
    std::vector<zel::Variant> args = {zel::Variant(event)};
    zel::LateBinding::invoke(hub.get(), ZELSignalhub::DISPID_SignalEvent, zel::DispatchKind::Method, args);
  } catch (const zel::ErrorRecord& e) {
    std::fprintf(stderr, "%d %s %s\n", e.number(), e.source().c_str(), e.description().c_str());
    return 1;
  }
  return 0;
}
