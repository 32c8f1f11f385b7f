// korvath-camsim: serves simulated Korvath USB cameras as driver devices.
//   korvath-camsim --dir DIR --pictures N [--profile NAME[,NAME...]] [--cameras K] [--full-size] [--strict]
// With several profiles camera n takes the n-th (the last one serves the cameras after it).
// Prints "ready" once the sockets exist; stops on SIGTERM, SIGINT or SIGHUP (the terminal of
// the run closed), removing its sockets.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/signalfd.h>
#include <unistd.h>

#include "CamSimDaemon.h"
#include "CameraModelProfile.h"
#include "KorvathDeviceFolder.h"
#include "files/FileSizeLimit.h"
#include "process/StartLimits.h"

namespace {

// The usage on `to`: standard error after a wrong call (with why), standard output when asked.
int Usage(const char* why, std::FILE* to = stderr)
{
    if (why != nullptr)
        std::fprintf(to, "korvath-camsim: %s\n", why);
    std::fprintf(to,
                 "usage: korvath-camsim [--dir DIR] [--pictures N] [--profile NAME[,NAME...]] [--cameras K] [--full-size] "
                 "[--strict]\nprofiles:");
    for (const auto& p : korvath::sim::CameraModelProfile::All())
        std::fprintf(to, " %s", p.name.c_str());
    std::fprintf(to, "\n");
    return 2;
}

bool ParseCount(const char* text, int low, int high, int& value)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < low || v > high)
        return false;
    value = static_cast<int>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // A file-size limit (ulimit -f) makes a write fail like a full disk instead of ending the program.
    zel::files::treatFileSizeLimitAsWriteError();
    // A low soft open-file limit is raised (process/StartLimits.h): what it serves or starts
    // opens a descriptor each.
    zel::process::raiseOpenFileLimit();
    korvath::sim::CamSimDaemon::Options options;
    options.dir = zel::scsi::KorvathDeviceFolder::DefaultFolder();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--dir" && hasValue) {
            options.dir = argv[++i];
        } else if (arg == "--pictures" && hasValue) {
            if (!ParseCount(argv[++i], 0, 10000, options.pictures))
                return Usage("--pictures takes a number from 0 to 10000");
        } else if (arg == "--cameras" && hasValue) {
            if (!ParseCount(argv[++i], 1, 64, options.cameras))
                return Usage("--cameras takes a number from 1 to 64");
        } else if (arg == "--profile" && hasValue) {
            options.profile = argv[++i];
            for (const std::string& name : korvath::sim::CamSimDaemon::ProfileList(options.profile))
                if (korvath::sim::CameraModelProfile::Find(name) == nullptr)
                    return Usage(("unknown profile '" + name + "'").c_str());
        } else if (arg == "--full-size") {
            options.fast = false;
        } else if (arg == "--strict") {
            options.strict = true;
        } else if (arg == "--help" || arg == "-h") {
            Usage(nullptr, stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        } else {
            return Usage(("unknown argument '" + arg + "'").c_str());
        }
    }

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    const int stopFd = signalfd(-1, &signals, SFD_CLOEXEC);
    std::signal(SIGPIPE, SIG_IGN);

    try {
        korvath::sim::CamSimDaemon daemon(options);
        daemon.Start();
        std::printf("ready %s\n", options.dir.c_str());
        std::fflush(stdout);
        daemon.Run(stopFd);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvath-camsim: %s\n", e.what());
        return 1;
    }
    return 0;
}
