#include "files/FileSizeLimit.h"

#include <csignal>
#include <cstring>

namespace zel::files {
namespace {

// Receiving the signal is all there is to it: the write that passed the limit returns EFBIG
// (and a write into a pipe whose reader left returns EPIPE).
void writeFailed(int) {}

void catchWithEmptyHandler(int signal) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = writeFailed;
    sigemptyset(&action.sa_mask);
    // Nothing else the program waits in is cut short by it.
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
}

}  // namespace

void treatFileSizeLimitAsWriteError() { catchWithEmptyHandler(SIGXFSZ); }

void treatBrokenPipeAsWriteError() { catchWithEmptyHandler(SIGPIPE); }

}  // namespace zel::files
