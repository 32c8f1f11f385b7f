#pragma once
// Writes a whole file so that it appears under its name only when every byte is on the disk:
// the bytes go into a new temporary file beside the target, every write and the flush to the
// disk are checked, and only then is the file renamed into place (replacing an older one;
// zel::files' whole-file writer). A link stays a link; a folder, pipe or device at the name
// is refused and left as it is. Any failure (a full disk, say) removes the temporary file,
// leaves the target as it was and throws _w32_error with the error's number and the given
// context. `beforePlacing`, when given, runs once the bytes are on the disk, just before the
// file takes its name: what it throws removes the temporary file, leaves the target as it was
// and goes on to the caller. Each write first removes the temporaries of these writers in the
// target's folder that a killed program of this user left (zel::files::removeAbandonedTemporaries).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace dravik {

void WriteCompleteFile(const std::string& path, const std::uint8_t* bytes, std::size_t length,
                       const std::string& context, const std::function<void()>& beforePlacing = {});

}  // namespace dravik
