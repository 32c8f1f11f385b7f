#include "files/FileSizeLimit.h"

#include <csignal>
#include <cstring>

namespace zel::files {
namespace {

// Receiving the signal is all there is to it: the write that passed the limit returns EFBIG.
void fileSizeLimitReached(int) {}

}  // namespace

void treatFileSizeLimitAsWriteError() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = fileSizeLimitReached;
    sigemptyset(&action.sa_mask);
    // Nothing else the program waits in is cut short by it.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGXFSZ, &action, nullptr);
}

}  // namespace zel::files
