// The other process of the timer component's tests: creates the component by ProgID from
// the registry and takes a named mutex through it, late-bound.
//   zel_ticker_peer NAME TIMEOUT
// prints the handle LockMutex gave; with a handle it holds the mutex until a line
// "release" (or the end of stdin), releases it with UnlockMutex, prints "released" and then
// waits for the end of stdin.
#include <QCoreApplication>
#include <cstdio>
#include <iostream>
#include <string>

#include "ZELTicker1.h"
#include "automation/ErrorRecord.h"
#include "automation/LateBinding.h"
#include "com/ComRuntime.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: zel_ticker_peer NAME TIMEOUT\n");
    return 2;
  }
  try {
    auto ticker = zel::ComRuntime::CreateObjectAs<zel::IDispatch>(ZELTicker1::kVersionIndependentProgId);
    std::vector<zel::Variant> args = {zel::Variant(std::string(argv[1])), zel::Variant(std::stoi(argv[2]))};
    const int handle =
        zel::LateBinding::invoke(ticker.get(), ZELTicker1::DISPID_LockMutex, zel::DispatchKind::Method, args).toI4();
    std::printf("%d\n", handle);
    std::fflush(stdout);
    if (handle == 0) return 0;
    std::string line;
    while (std::getline(std::cin, line) && line != "release") {
    }
    std::vector<zel::Variant> release = {zel::Variant(handle)};
    zel::LateBinding::invoke(ticker.get(), ZELTicker1::DISPID_UnlockMutex, zel::DispatchKind::Method, release);
    std::printf("released\n");
    std::fflush(stdout);
    while (std::getline(std::cin, line)) {
    }
    return 0;
  } catch (const zel::ErrorRecord& e) {
    std::fprintf(stderr, "%d %s %s\n", e.number(), e.source().c_str(), e.description().c_str());
    return 1;
  }
}
