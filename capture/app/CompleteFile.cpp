#include "app/CompleteFile.h"

#include "errors/WriteFailure.h"
#include "files/WholeFile.h"

namespace dravik {

void WriteCompleteFile(const std::string& path, const std::uint8_t* bytes, std::size_t length,
                       const std::string& context) {
    const zel::files::FileWriteResult written =
        zel::files::writeWholeFile(path, std::span<const std::uint8_t>(bytes, length));
    if (!written.ok()) throw WriteFailure(written, context);
}

}  // namespace dravik
