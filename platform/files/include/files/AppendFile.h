#pragma once
// Opening a file that a user or a setting names for appending (a log). The name may stand for
// a named pipe (a plain open waits for a reader, for ever if none comes), a device or a
// folder: the file is opened without blocking and kept only when it is a regular file.

#include <string>
#include <sys/types.h>

#include "files/WholeFile.h"

namespace zel::files {

// Opens `path` with O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC (a new
// file gets `mode` less the umask) and keeps the descriptor only when fstat shows a regular
// file; it is then switched back to blocking writes and belongs to the caller. -1 otherwise,
// with `result` saying why (NotAFile for a pipe, device, socket or folder; Failed with the
// system's errno, e.g. ELOOP for a loop of links). Without `followLinks` a link at the name
// is refused (ELOOP), for a log the program keeps at a fixed name of its own.
int openAppendFile(const std::string& path, FileWriteResult& result, mode_t mode = 0666, bool followLinks = true);

}  // namespace zel::files
