#pragma once
// What dravik needs of the system's limits to start (process/StartLimits.h), measured offscreen
// with the simulated camera: the main window shown, the camera connected and its pictures
// listed. Its tests start it on both sides of these figures.
#include "process/StartLimits.h"

namespace dravik {

// Open files: on one processor the start and the connection went through from 12 (a save then
// needs 14); on eight from 19; one more for a margin.
constexpr zel::process::OpenFilesNeed kOpenFilesNeeded{12, 1};
// Address space (with the stack of 8 MB each thread gets under `ulimit -s 8192`): every picture
// saved from 100 MB on one processor (at 96 MB Qt could not start a thread and the program waited
// for it), from 110 MB on two, 130 MB on four (120 MB waited), 140 MB on eight (130 MB waited).
constexpr zel::process::AddressSpaceNeed kAddressSpaceNeeded{96 * 1024, 10 * 1024};
// Below this the system's loader cannot map the program's libraries (it ends with 127 and a
// line of its own, before any code of the program runs): 72 MB failed, 80 MB did not.
constexpr long kLoaderFloorMb = 80;

inline zel::process::StartNeeds startNeeds() { return {kOpenFilesNeeded, kAddressSpaceNeeded}; }

}  // namespace dravik
