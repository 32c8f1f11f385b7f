// Feeds the claim file arbitrary bytes: the record parser must read only what lies within its
// rules (a record it reads is written back as the same record), and a claim over such a file
// must decide without overflowing any number and leave a record it can read again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

#include "YarvError.h"
#include "YarvPictureClaim.h"

namespace {

const std::string& ClaimFile()
{
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        return std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/yarv-claim-fuzz-" +
               std::to_string(::getpid()) + ".claim";
    }();
    static const bool removedAtExit = std::atexit([] { ::unlink(ClaimFile().c_str()); }) == 0;
    (void)removedAtExit;
    return path;
}

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<YarvClaimRecord> record = YarvClaimRecord::Parse(text);
    if (record) {
        const std::optional<YarvClaimRecord> again = YarvClaimRecord::Parse(record->Format());
        Check(again.has_value());
        Check(again->pid == record->pid && again->generation == record->generation &&
              again->lastUse == record->lastUse && again->waiter == record->waiter &&
              again->waiterMs == record->waiterMs && again->changer == record->changer &&
              again->clock == record->clock);
        // A record of no clock is written back as its six fields; any other keeps the rest.
        if (!record->clock.empty())
            Check(again->holderStart == record->holderStart && again->pidSpace == record->pidSpace &&
                  again->wallMs == record->wallMs && again->waiterWallMs == record->waiterWallMs &&
                  again->waiterSpace == record->waiterSpace && again->waiterStart == record->waiterStart);
        Check(record->pid >= 0 && record->pid <= YarvClaimRecord::kMaxPid);
        Check(record->generation >= 0 && record->generation <= YarvClaimRecord::kMaxNumber);
    }

    const std::string& path = ClaimFile();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return 0;
    const bool written = ::write(fd, data, size) == static_cast<ssize_t>(size);
    ::close(fd);
    if (!written)
        return 0;
    // Programs 101 and 303 run; the clock stands near where the records' times tend to be.
    YarvPictureClaim::System system;
    system.nowMs = [] { return 1000000LL; };
    system.wallMs = [] { return 1700000000000LL; };
    system.pid = [] { return 202; };
    system.alive = [](int pid) { return pid == 101 || pid == 303; };
    system.startTime = [](int pid) { return pid == 101 ? 777LL : 0LL; };
    system.clock = [] { return std::string("boot:1"); };
    system.pidSpace = [] { return 5LL; };
    YarvPictureClaim claim(path, 45000, system);
    try {
        if (claim.Admit(size > 0 ? data[0] % 4 : -1, size > 1 && (data[1] & 1) != 0)) {
            claim.Take(1);
            Check(!claim.Lost());
            claim.Touch();
            (void)claim.OthersActed();
            claim.End(true);
            char back[YarvClaimRecord::kMaxLine + 1];
            const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            const ssize_t n = in >= 0 ? ::read(in, back, sizeof back) : -1;
            if (in >= 0)
                ::close(in);
            Check(n > 0 && YarvClaimRecord::Parse(std::string_view(back, static_cast<std::size_t>(n))).has_value());
        }
    } catch (const YarvError&) {
    }
    return 0;
}
