#pragma once
// What framewick needs of the system's limits to start (process/StartLimits.h), measured
// offscreen with the simulated camera on `framewick /D`: the camera module connected and the
// pictures saved. Its tests start it on both sides of these figures.
#include "process/StartLimits.h"

namespace framewick {

// Open files: every picture saved from 20 on one processor (at 18 a save failed, at 16 GLib ended
// the program), from 22 on eight; the same per processor again for a margin.
constexpr zel::process::OpenFilesNeed kOpenFilesNeeded{19, 1};
// Address space (with the stack of 8 MB each thread gets under `ulimit -s 8192`): every picture
// saved from 140 MB on one processor (at 130 MB Qt could not start a thread and the program
// waited for it), from 180 MB on eight (160 MB waited).
constexpr zel::process::AddressSpaceNeed kAddressSpaceNeeded{136 * 1024, 8 * 1024};
// Below this the system's loader cannot map the program's libraries (it ends with 127 and a
// line of its own, before any code of the program runs): 90 MB failed.
constexpr long kLoaderFloorMb = 100;

inline zel::process::StartNeeds startNeeds() { return {kOpenFilesNeeded, kAddressSpaceNeeded}; }

}  // namespace framewick
