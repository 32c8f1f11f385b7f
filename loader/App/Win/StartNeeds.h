#pragma once
// What lumbra needs of the system's limits to start (process/StartLimits.h), measured as a user
// starts the program: its main window shown. Its tests start it on both sides of these figures
// (programs_address_space_test, programs_open_file_limit_test).
#include "process/StartLimits.h"

namespace lumbra {

// Open files, one start for each limit (AddressSpaceScan with ZEL_SCAN_LIMIT=files): offscreen the
// main window shown from 10 on one processor, 12 on two, 14 on four, 17 on eight; below, GLib
// ended the program (SIGTRAP) for want of a descriptor for a thread's event loop. One more for a
// margin.
constexpr zel::process::OpenFilesNeed kOpenFilesNeeded{11, 1};
// On an X display with a session bus (Qt's connection to it, its event reader and D-Bus threads):
// from 15 on one processor, 16 on two, 18 on four, 22 on eight; below, the display check could
// not connect (a display that seemed missing). One more for a margin.
constexpr zel::process::OpenFilesNeed kOpenFilesOnADisplay{15, 1};
// Address space (with the stack of 8 MB each thread gets under `ulimit -s 8192`), in 2 MB steps,
// three starts each (AddressSpaceScan): offscreen every start ran from 92 MB on one processor,
// 100 on two, 116 on four, 132 on six (on eight every start
// from 136 MB, the lowest limit scanned, ran). Just below, the font
// library or the picture library crashed for want of memory, or Qt could not start a thread.
// Each processor adds a thread of Qt's pool with its stack: 8 MB. 4 MB more for a margin.
constexpr zel::process::AddressSpaceNeed kAddressSpaceNeeded{88 * 1024, 8 * 1024};
// On an X display with a session bus (Qt's display and D-Bus threads, its X platform plugin and
// libraries, the fonts): from 114 MB on one processor, 122 on two, 138 on four, 154 on six, 168
// on eight; below, Qt could not start a thread or the platform plugin could
// not be mapped.
// 8 MB for a margin: one start of Lumbra at 4 MB over its figure ran out of memory in its
// about box on a quiet machine, where 20 starts under load had not; starts at one limit differ
// by more than 4 MB on a display.
constexpr zel::process::AddressSpaceNeed kAddressSpaceOnADisplay{114 * 1024, 8 * 1024};
// Below this the system's loader cannot map the program's libraries: at 80 MB the program's own
// code runs.
constexpr long kLoaderFloorMb = 80;

inline zel::process::StartNeeds startNeeds() { return {kOpenFilesNeeded, kAddressSpaceNeeded, kOpenFilesOnADisplay, kAddressSpaceOnADisplay}; }

}  // namespace lumbra
