/*
 * Ties a child process to the lifetime of one object. The constructor forks, waits on the child's
 * standard output for its ready line and then connects to the socket in the same folder, because
 * the socket can be counted on only after that line. Later requests go through Ask, which sends
 * one line and blocks until the answer's line ends; the log and register readers are built on it.
 * Reading the log also clears it, so both log readers use up the same entries.
 */
#pragma once
// The simulated camera daemon for tests of the camera module: started with an argument
// vector into a private device folder, spoken to on its control channel (one JSON object per
// line each way), stopped with SIGTERM.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace korv33test {

class CamSimProcess {
public:
    CamSimProcess(const std::string& folder, std::vector<std::string> arguments)
    {
        // Without the variable the program is looked for under bin in the current directory.
        const char* build = std::getenv("ZEL_BUILD_DIR");
        // The program path must come first: execv takes it from argv[0].
        arguments.insert(arguments.begin(), {std::string(build != nullptr ? build : ".") + "/bin/korvath-camsim",
                                             "--dir", folder});
        int out[2];
        EXPECT_EQ(::pipe(out), 0);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            // The pointers lead into the strings of arguments, which stay in place until execv
            // replaces the process image.
            std::vector<char*> argv;
            for (auto& a : arguments)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        // Read byte by byte up to the line end. The parent has closed its write end, so a child
        // that dies early ends the loop and the comparison below fails instead of hanging.
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            m_firstLine += c;
        ::close(out[0]);
        EXPECT_EQ(m_firstLine, "ready " + folder);
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string control = folder + "/camsim.control";
        // The structure starts zeroed and its last byte is left alone, so the path stays
        // terminated.
        std::strncpy(address.sun_path, control.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    ~CamSimProcess()
    {
        ::close(m_fd);
        ::kill(m_pid, SIGTERM);
        // Waiting after the signal collects the child, so no zombie is left and the folder can
        // then be removed.
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    CamSimProcess(const CamSimProcess&) = delete;
    CamSimProcess& operator=(const CamSimProcess&) = delete;

    QJsonObject Ask(const QJsonObject& request)
    {
        // Compact JSON contains no line break, so the added one marks the end of the request.
        const std::string line = QJsonDocument(request).toJson(QJsonDocument::Compact).toStdString() + "\n";
        EXPECT_EQ(::send(m_fd, line.data(), line.size(), MSG_NOSIGNAL), static_cast<ssize_t>(line.size()));
        std::string answer;
        char c;
        while (::recv(m_fd, &c, 1, 0) == 1 && c != '\n')
            answer += c;
        const QJsonObject reply = QJsonDocument::fromJson(QByteArray::fromStdString(answer)).object();
        EXPECT_TRUE(reply.value("ok").toBool()) << answer;
        return reply;
    }

    // The exchange log since the last call: "op number" per operation ("SetRegister 7", ...).
    std::vector<std::string> Operations(int camera = 0)
    {
        std::vector<std::string> ops;
        for (const auto& r : Ask({{"cmd", "log"}, {"camera", camera}, {"clear", true}}).value("log").toArray())
            ops.push_back(r.toObject().value("op").toString().toStdString() + " " +
                          std::to_string(r.toObject().value("number").toInt()));
        return ops;
    }
    // The same, with each operation's value ("SetRegister 7=2").
    std::vector<std::string> OperationsWithValues(int camera = 0)
    {
        std::vector<std::string> ops;
        for (const auto& r : Ask({{"cmd", "log"}, {"camera", camera}, {"clear", true}}).value("log").toArray()) {
            const QJsonObject o = r.toObject();
            std::string op = o.value("op").toString().toStdString() + " " + std::to_string(o.value("number").toInt());
            if (o.value("op").toString() == "SetRegister")
                op += "=" + std::to_string(static_cast<long long>(o.value("value").toDouble()));
            ops.push_back(op);
        }
        return ops;
    }
    int Register(int reg, int camera = 0)
    {
        return Ask({{"cmd", "register"}, {"camera", camera}, {"reg", reg}}).value("value").toInt();
    }

private:
    pid_t m_pid = -1;
    int m_fd = -1;
    std::string m_firstLine;
};

}  // namespace korv33test
