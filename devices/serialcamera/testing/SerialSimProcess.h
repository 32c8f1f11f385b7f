#pragma once
// The serial camera daemon korvath-serialsim as a child process for tests, with its control
// channel: started with its argument vector, read up to its first line ("ready <dir>"),
// stopped with SIGTERM when the object goes.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace serialsimtest {

inline std::string DaemonPath()
{
    const char* build = std::getenv("ZEL_BUILD_DIR");
    return std::string(build != nullptr ? build : ".") + "/bin/korvath-serialsim";
}

class SerialSimProcess {
public:
    // Starts the daemon on folder with further arguments ("--port", "USB", "--strict", ...).
    SerialSimProcess(const std::string& folder, std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), {DaemonPath(), "--dir", folder});
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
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
        m_out = out[0];
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = folder + "/serialsim.control";
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~SerialSimProcess()
    {
        ::close(m_fd);
        Stop();
        if (m_out >= 0)
            ::close(m_out);
    }
    SerialSimProcess(const SerialSimProcess&) = delete;
    SerialSimProcess& operator=(const SerialSimProcess&) = delete;

    const std::string& FirstLine() const { return m_firstLine; }
    bool Connected() const { return m_connected; }

    // Stops the daemon by the signal; its exit code (-1 when it did not exit normally).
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

    // One request and its answer (empty when the channel failed).
    QJsonObject Ask(const QJsonObject& request)
    {
        const std::string line = QJsonDocument(request).toJson(QJsonDocument::Compact).toStdString() + "\n";
        if (::send(m_fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
            return {};
        std::string answer;
        char c;
        while (::recv(m_fd, &c, 1, 0) == 1 && c != '\n')
            answer += c;
        return QJsonDocument::fromJson(QByteArray::fromStdString(answer)).object();
    }

    // The exchange log since the last read, as "op code answer" lines ("Get 18 value").
    std::vector<std::string> Operations()
    {
        std::vector<std::string> ops;
        for (const auto& r : Ask({{"cmd", "log"}, {"clear", true}}).value("log").toArray()) {
            const QJsonObject o = r.toObject();
            ops.push_back(o.value("op").toString().toStdString() + " " + std::to_string(o.value("code").toInt()) + " " +
                          o.value("answer").toString().toStdString());
        }
        return ops;
    }
    // Every frame since the last read: "> hex" from the host, "< hex" from the camera.
    std::vector<std::string> Wire()
    {
        std::vector<std::string> lines;
        for (const auto& r : Ask({{"cmd", "wire"}, {"clear", true}}).value("wire").toArray())
            lines.push_back(r.toString().toStdString());
        return lines;
    }
    std::vector<std::string> Violations()
    {
        std::vector<std::string> list;
        for (const auto& r : Ask({{"cmd", "violations"}}).value("violations").toArray())
            list.push_back(r.toString().toStdString());
        return list;
    }
    // A fault: kind as the daemon names it, and times, skip, code, ms as given.
    bool Fault(const std::string& kind, int times = 1, int skip = 0, int code = -1, int ms = 0)
    {
        return Ask({{"cmd", "fault"}, {"kind", QString::fromStdString(kind)}, {"times", times}, {"skip", skip},
                    {"code", code}, {"ms", ms}})
            .value("ok")
            .toBool();
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    int m_fd = -1;
    bool m_connected = false;
    std::string m_firstLine;
};

}  // namespace serialsimtest
