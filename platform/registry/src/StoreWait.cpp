#include "StoreWait.h"

#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "StoreFile.h"

namespace zel {

namespace {

constexpr int kWaitMs = 60000;

// The last wait of this thread ended on a file system that refuses locks.
thread_local bool tNoLocks = false;

}  // namespace

int StoreWait::LimitMs() {
#if ZEL_TEST_SWITCHES
    // The switch may only shorten the wait.
    const char* text = std::getenv("ZEL_REGISTRY_TESTS_WAIT_MS");
#else
    const char* text = nullptr;  // a build for users: the full wait
#endif
    if (!text || !*text) return kWaitMs;
    char* end = nullptr;
    const long ms = std::strtol(text, &end, 10);
    if (*end != '\0' || ms < 0) return kWaitMs;
    return int(std::min<long>(ms, kWaitMs));
}

StoreWait::StoreWait(const std::string& store, bool none)
    : store_(store), deadline_(std::chrono::steady_clock::now() + std::chrono::milliseconds(none ? 0 : LimitMs())) {}

int StoreWait::RemainingMs() const {
    // Rounded up: a wait never ends before its time.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
    return int(std::max<long long>(left.count(), 0));
}

bool StoreWait::Pause(int tries) {
    // Short steps first (most locks are held for a moment), then a tenth of a second.
    static const int kSteps[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    if (!probed_) {
        probed_ = true;
        if (StoreFile::LocksRefused(store_)) {
            tNoLocks = true;
            return false;
        }
    }
    const int left = RemainingMs();
    if (left <= 0) return false;
    if (!announced_) {
        announced_ = true;
        NoteForTests("waiting", store_);
    }
    const int step = tries < int(std::size(kSteps)) ? kSteps[tries] : 100;
    sqlite3_sleep(std::min(step, left));
    return true;
}

bool StoreWait::TakeNoLocks() {
    const bool noLocks = tNoLocks;
    tNoLocks = false;
    return noLocks;
}

void StoreWait::NoteNoLocks() { tNoLocks = true; }

int StoreWait::OnBusy(void* wait, int tries) { return static_cast<StoreWait*>(wait)->Pause(tries) ? 1 : 0; }

void StoreWait::Install(sqlite3* db) { sqlite3_busy_handler(db, &StoreWait::OnBusy, this); }

void NoteForTests(const char* event, const std::string& store) {
#if ZEL_TEST_SWITCHES
    const char* socketPath = std::getenv("ZEL_REGISTRY_TESTS_SOCKET");
#else
    // A build for users: nothing in the environment makes a program pause.
    const char* socketPath = nullptr;
    (void)event;
    (void)store;
#endif
    if (!socketPath || !*socketPath) return;
    sockaddr_un addr{};
    if (std::strlen(socketPath) >= sizeof addr.sun_path) return;
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, socketPath);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
        const std::string line = std::string(event) + " " + store + "\n";
        if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == ssize_t(line.size())) {
            // Goes on when the switchboard closes the connection.
            char b;
            for (;;) {
                const ssize_t n = ::read(fd, &b, 1);
                if (n > 0 || (n < 0 && errno == EINTR)) continue;
                break;
            }
        }
    }
    ::close(fd);
}

}  // namespace zel
