// The other process in the inter-process tests:
//   zel_ipc_peer hold NAME      take the named mutex, print "locked", hold it until stdin ends
//   zel_ipc_peer signal NAME    signal the named event once
//   zel_ipc_peer write TEXT     put TEXT into the command slot
#include <QCoreApplication>
#include <cstdio>
#include <iostream>
#include <string>

#include "automation/ErrorRecord.h"
#include "ipc/CommandSlot.h"
#include "ipc/NamedEvents.h"
#include "ipc/NamedMutex.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: zel_ipc_peer hold|signal|write ARG\n");
    return 2;
  }
  const std::string verb = argv[1];
  try {
    if (verb == "hold") {
      zel::ipc::NamedMutex mutex(argv[2]);
      if (!mutex.lock(0)) return 3;
      std::printf("locked\n");
      std::fflush(stdout);
      std::string line;
      while (std::getline(std::cin, line)) {
      }
      return 0;
    }
    if (verb == "signal") {
      zel::ipc::NamedEvents::signal(argv[2]);
      return 0;
    }
    if (verb == "write") {
      zel::ipc::CommandSlot::write(argv[2]);
      return 0;
    }
  } catch (const zel::ErrorRecord& e) {
    std::fprintf(stderr, "%d %s %s\n", e.number(), e.source().c_str(), e.description().c_str());
    return 1;
  }
  return 2;
}
