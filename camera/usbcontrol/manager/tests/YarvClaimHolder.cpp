// A program that holds a camera and then does nothing more, as a program stopped inside its
// work (Ctrl+Z, a debugger) does, for the tests of what another program does meanwhile:
//
//   yarv_claim_holder lock SOCKET PID   once the claim beside the device socket SOCKET names
//                                        program PID (it is inside a picture's sequence),
//                                        takes the device's lock (<SOCKET>.lock) and then the
//                                        claim as well, and never lets go of either
//   yarv_claim_holder claim SOCKET      takes the claim (under the lock, as every program
//                                        does), lets the lock go and keeps the claim
//
// Prints "holding" once it holds what it holds, then waits until it is killed. Exits 3 when
// program PID ends first, 2 on a wrong call or a file it cannot use.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "YarvClaimWatch.h"
#include "YarvError.h"
#include "YarvPictureClaim.h"

namespace {

// Waits (on the folder's changes, not by polling) until the claim names `pid`; false when
// that program ends first.
bool WaitForClaimOf(const std::string& claim, long long pid)
{
    const int process = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (process < 0)
        return false;
    const bool named = yarvtest::WaitForClaim(
        claim, [pid](const std::optional<YarvClaimRecord>& record) { return record && record->pid == pid; }, -1,
        process);
    ::close(process);
    return named;
}

[[noreturn]] void HoldForEver()
{
    std::printf("holding\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (!((mode == "lock" && argc == 4) || (mode == "claim" && argc == 3))) {
        std::fprintf(stderr, "usage: yarv_claim_holder lock SOCKET PID | claim SOCKET\n");
        return 2;
    }
    const std::string socket = argv[2];
    const std::string claimPath = socket + ".claim";
    if (mode == "lock" && !WaitForClaimOf(claimPath, std::atoll(argv[3]))) {
        std::fprintf(stderr, "yarv_claim_holder: program %s ended first\n", argv[3]);
        return 3;
    }
    const int lock = ::open((socket + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
        std::perror("yarv_claim_holder: lock file");
        return 2;
    }
    YarvPictureClaim claim(claimPath, 45000);
    if (mode == "claim") {
        try {
            if (!claim.Admit(1, false)) {
                std::fprintf(stderr, "yarv_claim_holder: another program holds the claim\n");
                return 2;
            }
        } catch (const YarvError& e) {
            std::fprintf(stderr, "yarv_claim_holder: %s\n", e.what());
            return 2;
        }
        claim.Take(1);
        ::flock(lock, LOCK_UN);
        HoldForEver();
    }
    // Inside the other program's sequence: the record names this program from now on, as it
    // would had this one taken its turn and stopped half-way.
    const YarvPictureClaim::System self = YarvPictureClaim::ThisProcess();
    YarvClaimRecord record = yarvtest::ReadClaimRecord(claimPath).value_or(YarvClaimRecord{});
    record.pid = self.pid();
    record.changer = record.pid;
    record.generation += 1;
    record.lastUse = self.nowMs();
    record.wallMs = self.wallMs();
    record.clock = self.clock();
    record.holderStart = self.startTime(self.pid());
    record.pidSpace = self.pidSpace();
    const std::string line = record.Format();
    const int fd = ::open(claimPath.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 || ::pwrite(fd, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size()) ||
        ::ftruncate(fd, static_cast<off_t>(line.size())) != 0) {
        std::perror("yarv_claim_holder: claim file");
        return 2;
    }
    ::close(fd);
    HoldForEver();
}
