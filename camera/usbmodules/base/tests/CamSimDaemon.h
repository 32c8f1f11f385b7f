#pragma once
// The simulator daemon for the module's tests: the shared child-process fixture and control
// channel, with the log read as "op number" or "op number=value" lines.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CamSimControlClient.h"
#include "CamSimProcess.h"

namespace korv33test {

class CamSimDaemon {
public:
    CamSimDaemon(const std::string& folder, std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), {"--dir", folder});
        m_process = std::make_unique<camsimtest::CamSimProcess>(std::move(arguments));
        EXPECT_EQ(m_process->FirstLine(), "ready " + folder);
        m_channel = std::make_unique<camsimtest::CamSimControlClient>(folder + "/camsim.control");
        EXPECT_TRUE(m_channel->Connected());
    }

    // One request; the daemon must accept it.
    QJsonObject Ask(const QJsonObject& request)
    {
        const QJsonObject reply = m_channel->Ask(request);
        EXPECT_TRUE(reply.value("ok").toBool()) << QJsonDocument(reply).toJson().toStdString();
        return reply;
    }
    // The exchange log since the last read: "SetRegister 7", "Command 2", ...
    std::vector<std::string> Operations(int camera = 0) { return m_channel->Operations(camera); }
    // The same with the value written or the command's parameter: "SetRegister 7=2",
    // "Command 8=1"; reads and data transfers as above.
    std::vector<std::string> OperationsWithValues(int camera = 0)
    {
        std::vector<std::string> ops;
        for (const auto& r : Ask({{"cmd", "log"}, {"camera", camera}, {"clear", true}}).value("log").toArray()) {
            const QJsonObject o = r.toObject();
            const QString op = o.value("op").toString();
            std::string line = op.toStdString() + " " + std::to_string(o.value("number").toInt());
            if (op == "SetRegister" || op == "Command")
                line += "=" + std::to_string(static_cast<long long>(o.value("value").toDouble()));
            ops.push_back(line);
        }
        return ops;
    }
    int Register(int reg, int camera = 0)
    {
        return Ask({{"cmd", "register"}, {"camera", camera}, {"reg", reg}}).value("value").toInt();
    }

private:
    std::unique_ptr<camsimtest::CamSimProcess> m_process;
    std::unique_ptr<camsimtest::CamSimControlClient> m_channel;
};

}  // namespace korv33test
