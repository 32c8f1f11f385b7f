#pragma once
// A private folder of a benchmark (or another long run) in the run's temporary folder, removed
// on every road the process ends by: with the object, and also when the process is killed or
// crashes. Made at the start of `main`, before any thread or child: a small keeper process
// forked here waits for the end of its parent (the last write end of a pipe closes) and then
// removes the folder. The keeper ignores the signals of a terminal and of a run script (Ctrl+C
// reaches the whole process group), so it outlives the run it cleans up after by the moment
// that takes.
//
// Where a socket path must fit (sockaddr_un holds 107 bytes), `roomAfter` asks for that many
// bytes after the folder's path; when TMPDIR is too long for it the folder is made as a short
// one under /tmp instead, and removed the same way.
#include <fcntl.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace zel::testing {

class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& what, std::size_t roomAfter = 0) {
        const char* tmp = std::getenv("TMPDIR");
        std::string base = tmp && *tmp ? tmp : "/tmp";
        while (base.size() > 1 && base.back() == '/') base.pop_back();
        const std::size_t longest = sizeof(sockaddr_un{}.sun_path) - 1;
        if (roomAfter > 0 && base.size() + 1 + what.size() + 7 + roomAfter > longest) base = "/tmp";
        std::string tmpl = base + "/" + what + "-XXXXXX";
        if (::mkdtemp(tmpl.data()) == nullptr) {
            error_ = "cannot make a folder in " + base + ": " + std::strerror(errno);
            return;
        }
        path_ = tmpl;
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            error_ = std::string("no pipe for the folder's keeper: ") + std::strerror(errno);
            return;
        }
        const pid_t keeper = ::fork();
        if (keeper == 0) {
            for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) ::signal(s, SIG_IGN);
            // Nothing of the parent's stays open here but standard error: a reader of the
            // run's output (a pipe) sees its end when the run ends, not when the keeper does.
            ::dup2(ends[0], 3);
            ::close_range(4, ~0U, 0);
            const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
            ::dup2(null, 0);
            ::dup2(null, 1);
            for (;;) {
                char byte;
                const ssize_t n = ::read(3, &byte, 1);
                if (n == 0 || (n < 0 && errno != EINTR)) break;
            }
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
            ::_exit(0);
        }
        ::close(ends[0]);
        if (keeper < 0) {
            ::close(ends[1]);
            error_ = std::string("no keeper for the folder: ") + std::strerror(errno);
            return;
        }
        keeper_ = keeper;
        keeperPipe_ = ends[1];
    }
    ~ScratchFolder() {
        if (!path_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
        if (keeperPipe_ >= 0) {
            ::close(keeperPipe_);
            int status = 0;
            while (::waitpid(keeper_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Empty where no folder could be made (`error` says why).
    const std::string& path() const { return path_; }
    std::string at(const std::string& name) const { return path_ + "/" + name; }
    const std::string& error() const { return error_; }
    pid_t keeper() const { return keeper_; }

private:
    std::string path_, error_;
    pid_t keeper_ = -1;
    int keeperPipe_ = -1;
};

}  // namespace zel::testing
