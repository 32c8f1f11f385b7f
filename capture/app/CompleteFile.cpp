#include "app/CompleteFile.h"

#include "errors/WriteFailure.h"
#include "files/WholeFile.h"

namespace dravik {

void WriteCompleteFile(const std::string& path, const std::uint8_t* bytes, std::size_t length,
                       const std::string& context, const std::function<void()>& beforePlacing) {
    // What an earlier write into this folder left when its program was killed meanwhile: only
    // temporaries of this user whose writer's process is gone (never another program's write
    // under way, however long it waits). Before this write, so a full disk has their room too.
    const std::string::size_type slash = path.find_last_of('/');
    zel::files::removeAbandonedTemporaries(slash == std::string::npos ? std::string() : path.substr(0, slash + 1));
    zel::files::WriteOptions options;
    options.beforePlacing = beforePlacing;
    const zel::files::FileWriteResult written =
        zel::files::writeWholeFile(path, std::span<const std::uint8_t>(bytes, length), options);
    if (!written.ok()) throw WriteFailure(written, context);
}

}  // namespace dravik
