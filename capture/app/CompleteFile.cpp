#include "app/CompleteFile.h"

#include "errors/WriteFailure.h"
#include "files/WholeFile.h"

namespace dravik {

void WriteCompleteFile(const std::string& path, const std::uint8_t* bytes, std::size_t length,
                       const std::string& context, const std::function<void()>& beforePlacing) {
    zel::files::WriteOptions options;
    options.beforePlacing = beforePlacing;
    const zel::files::FileWriteResult written =
        zel::files::writeWholeFile(path, std::span<const std::uint8_t>(bytes, length), options);
    if (!written.ok()) throw WriteFailure(written, context);
}

}  // namespace dravik
