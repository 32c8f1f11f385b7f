#pragma once
// The daemon's control channel for tests: one JSON object per line each way.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace camsimtest {

class CamSimControlClient {
public:
    explicit CamSimControlClient(const std::string& path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~CamSimControlClient() { ::close(m_fd); }
    CamSimControlClient(const CamSimControlClient&) = delete;
    CamSimControlClient& operator=(const CamSimControlClient&) = delete;

    bool Connected() const { return m_connected; }

    // Sends one request and returns the answer (an empty object when the channel failed).
    QJsonObject Ask(const QJsonObject& request)
    {
        const std::string line = QJsonDocument(request).toJson(QJsonDocument::Compact).toStdString() + "\n";
        if (::send(m_fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
            return {};
        // Read in blocks (a picture's answer is many MB); what comes after the line stays for
        // the next answer.
        std::size_t end;
        while ((end = m_buffer.find('\n')) == std::string::npos) {
            char block[65536];
            const ssize_t n = ::recv(m_fd, block, sizeof block, 0);
            if (n <= 0) {
                m_buffer.clear();
                return {};
            }
            m_buffer.append(block, static_cast<std::size_t>(n));
        }
        const std::string answer = m_buffer.substr(0, end);
        m_buffer.erase(0, end + 1);
        return QJsonDocument::fromJson(QByteArray::fromStdString(answer)).object();
    }

    // The exchange log's operations ("SetRegister 2", "Command 4", ...), cleared after reading.
    std::vector<std::string> Operations(int camera = 0)
    {
        std::vector<std::string> ops;
        for (const auto& r : Ask({{"cmd", "log"}, {"camera", camera}, {"clear", true}}).value("log").toArray())
            ops.push_back(r.toObject().value("op").toString().toStdString() + " " +
                          std::to_string(r.toObject().value("number").toInt()));
        return ops;
    }

    // The bytes of every picture the camera holds now, in the camera's order.
    std::vector<std::string> Pictures(int camera = 0)
    {
        const int count =
            Ask({{"cmd", "status"}}).value("cameras").toArray().at(camera).toObject().value("pictures").toInt();
        std::vector<std::string> bytes;
        for (int n = 1; n <= count; ++n)
            bytes.push_back(QByteArray::fromBase64(
                                Ask({{"cmd", "picture"}, {"camera", camera}, {"number", n}}).value("bytes").toString().toLatin1())
                                .toStdString());
        return bytes;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
    std::string m_buffer;  // received past the last answer's line
};

}  // namespace camsimtest
