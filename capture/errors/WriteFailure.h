#pragma once
// The error of a file write that failed (zel::files' whole-file writer): the system's number for
// its errno and the file or action concerned. A name that stands for no file (a folder, a named
// pipe, a device, a socket) is refused by the writer with its own reason, which then names the
// error ("The file cannot be written: it is a named pipe, not a file."), not the system's
// message for the number; so do the writer's other refusals of its own (a name another file
// took meanwhile, a mount point, an access list that cannot be kept, a folder the user may not
// make files in), and another owner's file this user may not replace ("The file cannot be
// written by this user: it belongs to user 4242, who could no longer read or write it; save it
// under another name."). A full disk, a file-size limit and the like keep the system's message.

#include <string>

#include "errors/_w32_error.h"
#include "files/WholeFile.h"

namespace dravik {

_w32_error WriteFailure(const zel::files::FileWriteResult& written, const std::string& context);

}  // namespace dravik
