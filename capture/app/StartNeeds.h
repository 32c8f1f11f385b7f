#pragma once
// What dravik needs of the system's limits to start (process/StartLimits.h), measured with the
// simulated camera as a user starts the program: the main window shown, the camera connected and
// its pictures downloaded. Its tests start it on both sides of these figures
// (programs_address_space_test, dravik_limits_test).
#include "process/StartLimits.h"

namespace dravik {

// Open files: offscreen, started with its three standard descriptors only, on one processor the
// start and the connection went through from 11 (a save then needs 13); each processor adds a
// thread of Qt's pool and its event descriptor; one more for a margin.
constexpr zel::process::OpenFilesNeed kOpenFilesNeeded{11, 1};
// On an X display with a session bus (Qt's connection to it, its event reader and D-Bus threads)
// the start, the connection and a download went through from 19 on one processor, 20 on two,
// 22 on four, 25 on eight; below, the display check could not connect (a display that seemed
// missing). One more for a margin.
constexpr zel::process::OpenFilesNeed kOpenFilesOnADisplay{19, 1};
// Address space (with the stack of 8 MB each thread gets under `ulimit -s 8192`), in 2 MB steps,
// three starts each (AddressSpaceScan): offscreen every start ran from 100 MB on one processor,
// 108 on two, 124 on four, 140 on six, 148 on eight; below, Qt could not
// start a thread or its platform plugin could not be mapped. Each processor adds a thread of
// Qt's pool (which spreads a picture's conversion over them) with its stack: 8 MB. 4 MB more for
// a margin.
constexpr zel::process::AddressSpaceNeed kAddressSpaceNeeded{96 * 1024, 8 * 1024};
// On an X display with a session bus (Qt's display and D-Bus threads, its X platform plugin and
// libraries, the fonts): from 122 MB on one processor, 130 on two, 146 on four, 162 on six, 174 on
// eight; below, Qt could not start its D-Bus thread (the program waited for it for ever before the
// start was ended with a line), or the platform plugin could not be mapped.
// 8 MB for a margin: one start of Lumbra at 4 MB over its figure ran out of memory in its
// about box on a quiet machine, where 20 starts under load had not; starts at one limit differ
// by more than 4 MB on a display.
constexpr zel::process::AddressSpaceNeed kAddressSpaceOnADisplay{122 * 1024, 8 * 1024};
// Below this the system's loader cannot map the program's libraries (it ends with 127 and a
// line of its own, before any code of the program runs): 72 MB failed, 80 MB did not.
constexpr long kLoaderFloorMb = 80;

inline zel::process::StartNeeds startNeeds() { return {kOpenFilesNeeded, kAddressSpaceNeeded, kOpenFilesOnADisplay, kAddressSpaceOnADisplay}; }

}  // namespace dravik
