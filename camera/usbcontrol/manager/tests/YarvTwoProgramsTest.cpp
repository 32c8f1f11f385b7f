// Two programs on one camera at the same time, against the simulator daemon in strict mode:
// one captures while the other downloads every picture. Each protocol operation holds the
// device exclusively, so their packets never interleave: no protocol violation, every
// picture byte for byte, both finish.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "CamSimControlClient.h"
#include "CamSimProcess.h"
#include "YarvTestRegistry.h"

namespace {

struct Peer {
    pid_t pid = -1;
    int out = -1;
};

Peer StartPeer(const std::vector<std::string>& arguments)
{
    std::string program = std::string(std::getenv("ZEL_BUILD_DIR")) + "/bin/yarv_camera_peer";
    int out[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    Peer peer;
    peer.pid = ::fork();
    if (peer.pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        std::vector<char*> argv{program.data()};
        std::vector<std::string> copy = arguments;
        for (auto& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    peer.out = out[0];
    return peer;
}

// Waits for the peer; its exit code and everything it printed.
std::pair<int, std::string> Finish(Peer& peer)
{
    std::string text;
    char chunk[256];
    ssize_t n;
    while ((n = ::read(peer.out, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            text.append(chunk, static_cast<std::size_t>(n));
    ::close(peer.out);
    int status = 0;
    while (::waitpid(peer.pid, &status, 0) < 0 && errno == EINTR) {
    }
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

std::string ReadFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(YarvTwoPrograms, CaptureAndDownloadAllAtOnceNeverInterleave)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("yarv2p-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "no-sg");
    std::filesystem::create_directories(dir / "saved");
    yarvtest::TestRegistry registry;
    registry.SetList(zel::HKEY_CURRENT_USER, "YARV DSC");

    const int pictures = 8;
    const int captures = 8;
    camsimtest::CamSimProcess daemon(
        {"--dir", dir.string(), "--pictures", std::to_string(pictures), "--strict"});
    ASSERT_EQ(daemon.FirstLine(), "ready " + dir.string());
    camsimtest::CamSimControlClient control((dir / "camsim.control").string());
    // Small data packets: a picture read is a long run of blocks for the other to cut into;
    // each capture holds its completion a little, so the two runs overlap.
    ASSERT_TRUE(control.Ask({{"cmd", "scenario"}, {"readBlock", 2048}, {"captureMs", 20}}).value("ok").toBool());

    Peer capturing = StartPeer({"capture", dir.string(), registry.Path(), std::to_string(captures)});
    Peer downloading = StartPeer({"download", dir.string(), registry.Path(), (dir / "saved").string()});
    auto [captureCode, captureText] = Finish(capturing);
    auto [downloadCode, downloadText] = Finish(downloading);
    EXPECT_EQ(captureCode, 0) << captureText;
    EXPECT_EQ(captureText, "done " + std::to_string(captures) + "\n");
    EXPECT_EQ(downloadCode, 0) << downloadText;
    // The download takes every picture there when it starts: the first ones, and as many
    // of the new ones as were taken by then.
    int downloaded = 0;
    ASSERT_EQ(std::sscanf(downloadText.c_str(), "done %d", &downloaded), 1) << downloadText;
    EXPECT_GE(downloaded, pictures);
    EXPECT_LE(downloaded, pictures + captures);

    const QJsonArray violations = control.Ask({{"cmd", "violations"}}).value("violations").toArray();
    EXPECT_TRUE(violations.isEmpty()) << QJsonDocument(violations).toJson().toStdString();
    // Pictures are only ever added, so picture k is the same now as during the download.
    for (int k = 1; k <= downloaded; ++k) {
        const QJsonObject answer = control.Ask({{"cmd", "picture"}, {"number", k}});
        ASSERT_TRUE(answer.value("ok").toBool());
        EXPECT_EQ(ReadFile(dir / "saved" / (std::to_string(k) + ".bin")),
                  QByteArray::fromBase64(answer.value("bytes").toString().toLatin1()).toStdString())
            << "picture " << k;
    }
    const QJsonObject status = control.Ask({{"cmd", "status"}});
    EXPECT_EQ(status.value("cameras").toArray().at(0).toObject().value("pictures").toInt(), pictures + captures);

    daemon.Stop();
    std::filesystem::remove_all(dir);
}

}  // namespace
