#pragma once
// What slidora needs of the system's limits to start (process/StartLimits.h), measured as a user
// starts the program: its pictures folder shown. Its tests start it on both sides of these figures
// (programs_address_space_test, programs_open_file_limit_test).
#include "process/StartLimits.h"

namespace slidora {

// Open files, one start for each limit (AddressSpaceScan with ZEL_SCAN_LIMIT=files): offscreen
// the window shown from 8 on one, two, four and eight processors (it starts no thread of Qt's
// pool); at 7 the settings store could not be opened. One more for a margin.
constexpr zel::process::OpenFilesNeed kOpenFilesNeeded{9, 0};
// On an X display with a session bus (Qt's connection to it, its event reader and D-Bus
// threads): from 13 on any number of processors; below, the display check could not connect (a
// display that seemed missing). One more for a margin.
constexpr zel::process::OpenFilesNeed kOpenFilesOnADisplay{14, 0};
// Address space, in 2 MB steps, three starts each (AddressSpaceScan): offscreen every start ran
// from 88 MB on one, two, four, six and eight processors (it starts no thread of Qt's pool); at 86
// the font library crashed or hung, at 84 the picture component could not be loaded. 4 MB more for
// a margin.
constexpr zel::process::AddressSpaceNeed kAddressSpaceNeeded{92 * 1024, 0};
// On an X display with a session bus (Qt's display and D-Bus threads, its X platform plugin and
// libraries, the fonts): from 110 MB on one, two, four, six and eight processors; below, memory ran
// out (the settings not saved as the window closed, a component not loaded), the font library
// crashed, Qt could not start a thread or the platform plugin could not be mapped.
// 8 MB for a margin: one start of Lumbra at 4 MB over its figure ran out of memory in its
// about box on a quiet machine, where 20 starts under load had not; starts at one limit differ
// by more than 4 MB on a display.
constexpr zel::process::AddressSpaceNeed kAddressSpaceOnADisplay{118 * 1024, 0};
// Below this the system's loader cannot map the program's libraries: at 80 MB the program's own
// code runs.
constexpr long kLoaderFloorMb = 80;

inline zel::process::StartNeeds startNeeds() { return {kOpenFilesNeeded, kAddressSpaceNeeded, kOpenFilesOnADisplay, kAddressSpaceOnADisplay}; }

}  // namespace slidora
