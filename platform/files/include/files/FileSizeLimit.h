#pragma once
// A file-size limit (`ulimit -f`, RLIMIT_FSIZE) is a write error like a full disk. By default
// the system kills a process whose write would pass the limit (SIGXFSZ): the program would die
// in the middle of a save, with nothing shown, its temporary left behind and a picture that had
// already left the camera lost. Every program of the suite calls this first thing in `main`.

namespace zel::files {

// Catches SIGXFSZ with a handler that does nothing, so that a write past the limit returns
// what it could write and then fails with EFBIG, which every writer reports as it reports a
// full disk. A handler, unlike SIG_IGN, goes back to the default at exec: an editor or tool the
// program starts gets the system's usual behaviour, not ours.
void treatFileSizeLimitAsWriteError();

}  // namespace zel::files
