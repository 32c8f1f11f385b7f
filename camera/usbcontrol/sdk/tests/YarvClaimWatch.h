#pragma once
// What tests and their helper programs see of a camera's claim file: the record as it stands,
// and a wait until the record shows what they need (a holder, a waiter, a generation), on the
// folder's changes rather than by polling or sleeping.

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

#include "YarvClaimRecord.h"

namespace yarvtest {

// The record in the claim file; none while there is no file or no record in it.
inline std::optional<YarvClaimRecord> ReadClaimRecord(const std::string& path)
{
    char text[YarvClaimRecord::kMaxLine + 1];
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    const ssize_t n = ::read(fd, text, sizeof text);
    ::close(fd);
    if (n <= 0)
        return std::nullopt;
    return YarvClaimRecord::Parse(std::string_view(text, static_cast<std::size_t>(n)));
}

using ClaimCondition = std::function<bool(const std::optional<YarvClaimRecord>&)>;

// Waits until `until` accepts the claim file's record (it is asked at once and at every change
// in the file's folder). False when `deadlineMs` passes first (-1: no deadline) or when a
// process behind `endedFds` (pidfds) ends first.
inline bool WaitForClaim(const std::string& path, const ClaimCondition& until, long long deadlineMs,
                         const std::vector<int>& endedFds)
{
    const std::string folder = path.substr(0, path.find_last_of('/'));
    const int watch = ::inotify_init1(IN_CLOEXEC);
    if (watch < 0 || ::inotify_add_watch(watch, folder.c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO) < 0) {
        if (watch >= 0)
            ::close(watch);
        return false;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(deadlineMs < 0 ? 0 : deadlineMs);
    bool met = false;
    for (;;) {
        if (until(ReadClaimRecord(path))) {
            met = true;
            break;
        }
        int timeout = -1;
        if (deadlineMs >= 0) {
            const long long left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0)
                break;
            timeout = static_cast<int>(left);
        }
        std::vector<pollfd> fds{{watch, POLLIN, 0}};
        for (int fd : endedFds)
            fds.push_back({fd, POLLIN, 0});
        const int ready = ::poll(fds.data(), fds.size(), timeout);
        if (ready < 0 && errno != EINTR)
            break;
        bool ended = false;
        for (std::size_t i = 1; i < fds.size(); ++i)
            ended = ended || fds[i].revents != 0;
        if (ended)
            break;
        char events[4096];
        if (fds[0].revents != 0)
            (void)!::read(watch, events, sizeof events);
    }
    ::close(watch);
    return met;
}

// The same for one process behind `endedFd` (a pidfd; -1: none).
inline bool WaitForClaim(const std::string& path, const ClaimCondition& until, long long deadlineMs = -1,
                         int endedFd = -1)
{
    return WaitForClaim(path, until, deadlineMs, endedFd >= 0 ? std::vector<int>{endedFd} : std::vector<int>{});
}

}  // namespace yarvtest
