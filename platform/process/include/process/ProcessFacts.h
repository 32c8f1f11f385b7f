#pragma once
// What the system tells about processes and the machine they run on, read in one place: the
// whole-file writer names its temporaries after them, the camera claim judges a holder by
// them, the webcam publisher marks its temporaries with the machine.
#include <cstdint>
#include <string>

namespace zel::process {

// When process `pid` started, in clock ticks after boot (field 22 of /proc/<pid>/stat; the
// command name, field 2, may hold blanks and parentheses, so fields count from its last ")").
// Returns 0 with `start` set; ENOENT when no such process runs; EIO for a line that cannot be
// read as one; otherwise the system's errno.
int processStart(long pid, std::uint64_t& start);

// The first line of the machine's identity file (/etc/machine-id, else
// /var/lib/dbus/machine-id), without its line end; empty when neither can be read.
std::string machineId();

// The first line of /proc/sys/kernel/random/boot_id, without its line end; empty when it
// cannot be read (a sandbox without /proc).
std::string bootId();

// The identity (inode number) of this process's namespace `kind` ("pid", "time", ...), as
// /proc/self/ns/<kind> shows it; 0 where the system does not show it.
std::uint64_t namespaceId(const char* kind);

// The first line of a small text file without its line end (at most 255 bytes); empty when it
// cannot be read.
std::string firstLineOf(const char* path);

}  // namespace zel::process
