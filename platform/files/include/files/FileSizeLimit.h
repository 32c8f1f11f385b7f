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

// The same for a pipe whose reader has gone (SIGPIPE): a command-line output into such a pipe
// (`zelreg export KEY | head -1`, a named pipe whose reader left) fails with EPIPE and the
// program says so in one line and ends with 1, instead of being killed. The whole-file
// writer's own writes into pipes never raise it; this is for a program that also writes its
// standard output by other means.
void treatBrokenPipeAsWriteError();

}  // namespace zel::files
