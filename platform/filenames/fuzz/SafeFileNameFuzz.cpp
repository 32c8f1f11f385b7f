// Any camera file name: the clean name is a plain base name that stays inside its folder (no
// separator, not "." or "..", no hidden name, no control character) and is bounded.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "SafeFileName.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string name = zel::CameraFileName::SafeBaseName(std::string(reinterpret_cast<const char*>(data), size));
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) std::abort();
    if (!name.empty() && (name[0] == '.' || name[0] == ' ')) std::abort();
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F) std::abort();
    if (name.size() > 3 * zel::CameraFileName::kMaxLength) std::abort();
    return 0;
}
