#pragma once
// What framewick needs of the system's limits to start (process/StartLimits.h), measured with
// the simulated camera as a user starts the program: the main window shown with the camera
// module connected, and `framewick /D` with every picture saved. Its tests start it on both
// sides of these figures (programs_address_space_test, framewick_limits_test).
#include "process/StartLimits.h"

namespace framewick {

// Open files: offscreen every picture saved from 20 on one processor (at 18 a save failed, at 16
// GLib ended the program), from 22 on eight; the same per processor again for a margin.
constexpr zel::process::OpenFilesNeed kOpenFilesNeeded{19, 1};
// On an X display with a session bus (Qt's connection to it, its event reader and D-Bus threads)
// /D saved every picture from 21 on one processor, 22 on two, 24 on four and eight (the window
// start from 16, 17, 18); below, the display check could not connect (a display that seemed
// missing) or the settings store could not be opened. One more for a margin.
constexpr zel::process::OpenFilesNeed kOpenFilesOnADisplay{21, 1};
// Address space (with the stack of 8 MB each thread gets under `ulimit -s 8192`), in 2 MB steps,
// three starts each (AddressSpaceScan): offscreen /D saved every picture from 116 MB on one
// processor, 124 on two, 140 on four (the window start from 116 MB on any number); below, Qt
// could not start a thread, memory ran out (the settings not saved as the window closed) or the
// platform plugin could not be mapped. Each
// processor adds a thread of Qt's pool (which spreads a picture's conversion over them) with its
// stack: 8 MB. (The test's small pictures kept the pool to four threads on six processors: 140 MB
// there, as on eight; a camera's pictures take every one.) 4 MB more for a
// margin. (The program's text table is read from its file's headers and its section alone: read
// from the whole 23 MB file, it had needed 22 MB more.)
constexpr zel::process::AddressSpaceNeed kAddressSpaceNeeded{112 * 1024, 8 * 1024};
// On an X display with a session bus (Qt's display and D-Bus threads, its X platform plugin and
// libraries, the fonts): /D from 130 MB on one processor, 138 on two, 154 on four, six and eight
// (the window start from 128 MB on one to six, 130 on eight); below, Qt could not start a thread,
// memory ran out or the platform plugin could not be mapped.
// 8 MB for a margin: one start of Lumbra at 4 MB over its figure ran out of memory in its
// about box on a quiet machine, where 20 starts under load had not; starts at one limit differ
// by more than 4 MB on a display.
constexpr zel::process::AddressSpaceNeed kAddressSpaceOnADisplay{130 * 1024, 8 * 1024};
// Below this the system's loader cannot map the program's libraries (it ends with 127 and a
// line of its own, before any code of the program runs): 94 MB failed.
constexpr long kLoaderFloorMb = 100;

inline zel::process::StartNeeds startNeeds() { return {kOpenFilesNeeded, kAddressSpaceNeeded, kOpenFilesOnADisplay, kAddressSpaceOnADisplay}; }

}  // namespace framewick
