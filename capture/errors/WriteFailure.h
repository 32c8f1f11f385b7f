#pragma once
// The error of a file write that failed (zel::files' whole-file writer): the system's number for
// its errno and the file or action concerned. Where the writer refused the save by a rule of its
// own (a read-only file, one marked immutable or append-only, another user's file in a sticky
// folder, a name that stands for no file, a name another file took meanwhile, a mount point, an
// access list that cannot be kept, a folder the user may not make files in, ...), its reason is
// the error's name in place of the system's message for the number ("The file cannot be written:
// it is marked immutable, so it cannot be replaced."); so is another owner's file this user may
// not replace ("The file cannot be written by this user: it belongs to user 4242, who could no
// longer read or write it; save it under another name."). Only a step the system refused (a full
// disk, a file-size limit and the like) keeps the system's message, which is the reason there.

#include <string>

#include "errors/_w32_error.h"
#include "files/WholeFile.h"

namespace dravik {

_w32_error WriteFailure(const zel::files::FileWriteResult& written, const std::string& context);

}  // namespace dravik
