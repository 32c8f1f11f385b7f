#pragma once
// The simulator daemon korvath-camsim as a child process for tests: started with its
// argument vector, read up to its first line ("ready <dir>" once its sockets exist, or
// nothing when it exits on a failure), and stopped with SIGTERM; it gets SIGTERM as well when
// the thread that started it ends.

#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace camsimtest {

// The daemon program of this build ($ZEL_BUILD_DIR/bin/korvath-camsim).
inline std::string DaemonPath()
{
    const char* build = std::getenv("ZEL_BUILD_DIR");
    return std::string(build != nullptr ? build : ".") + "/bin/korvath-camsim";
}

class CamSimProcess {
public:
    explicit CamSimProcess(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), DaemonPath());
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        const pid_t parent = ::getpid();
        m_pid = ::fork();
        if (m_pid == 0) {
            // The daemon ends with the thread that started it, on every road (a test or a
            // benchmark that crashes or is killed): SIGTERM, on which it removes its sockets.
            // (A parent in another pid namespace shows as 0.)
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (const pid_t now = ::getppid(); now != parent && now != 0)
                ::_exit(127);
            ::dup2(out[1], 1);
            std::vector<char*> argv;
            for (auto& a : arguments)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            m_firstLine += c;
        // Kept open so the daemon never writes into a closed pipe.
        m_out = out[0];
    }
    ~CamSimProcess()
    {
        if (m_pid > 0)
            Stop();
        if (m_out >= 0)
            ::close(m_out);
    }
    CamSimProcess(const CamSimProcess&) = delete;
    CamSimProcess& operator=(const CamSimProcess&) = delete;

    // Stops the daemon by the signal and returns its exit code (-1 when it did not exit normally).
    int Stop(int signal = SIGTERM)
    {
        if (m_pid <= 0)
            return -1;
        ::kill(m_pid, signal);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::string& FirstLine() const { return m_firstLine; }
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_firstLine;
};

}  // namespace camsimtest
