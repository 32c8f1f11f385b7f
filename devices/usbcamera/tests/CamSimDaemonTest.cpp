// The daemon as whole-program runs use it: driver devices found by count, the camera link
// over its sockets, the control channel's scenario, faults, log, unplug and replug, and a
// clean stop on every signal a run ends by (SIGTERM, Ctrl+C, a closed terminal).

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CYarvScsiTransport.h"
#include "CamSimControlClient.h"
#include "CamSimProcess.h"
#include "KorvathDeviceFolder.h"
#include "YarvError.h"

namespace {

using Daemon = camsimtest::CamSimProcess;
using Control = camsimtest::CamSimControlClient;

// Gives the number of the YarvError thrown by the action, or 0 when nothing is thrown. Another
// kind of exception passes through and fails the test.
int ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const YarvError& e) {
        return e.Number();
    }
    return 0;
}

// The process id keeps test programs that run at the same time out of each other's folders.
std::string TempFolder(const char* leaf)
{
    return (std::filesystem::temp_directory_path() / (leaf + std::to_string(::getpid()))).string();
}

TEST(CamSimDaemon, ServesCamerasOnSocketsAndStopsCleanly)
{
    const std::string folder = TempFolder("camsim-daemon-");
    // The daemon sets permissions only on a folder it creates itself, so a leftover one could fail
    // the check for owner-only access below.
    std::filesystem::remove_all(folder);
    Daemon daemon({"--dir", folder, "--pictures", "2", "--profile", "gorwin", "--cameras", "2", "--strict"});
    // The line is printed after Start has returned, so the sockets exist from here on and no
    // waiting is needed.
    ASSERT_EQ(daemon.FirstLine(), "ready " + folder);
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);

    zel::scsi::KorvathDeviceFolder devices(folder);
    ASSERT_EQ(devices.Count(), 2);

    CYarvScsiTransport link;
    CYarvCameraNode node;
    node.device = devices.Open(0);
    std::array<std::uint8_t, 36> inquiry{};
    ASSERT_TRUE(link.Inquiry(*node.device, inquiry));
    // Bytes 16 to 31 of a SCSI inquiry hold the product name, padded with spaces: 12 characters
    // and 4 spaces here.
    EXPECT_EQ(std::string(inquiry.begin() + 16, inquiry.begin() + 32), "GorwinUZ DSC    ");

    // Register 10 gives the picture count, 2 from --pictures. Writing 2 to register 4 selects the
    // second picture, register 12 then gives its size and item 14 its bytes.
    EXPECT_EQ(link.GetRegister(0, node, 10), 2);
    link.SetRegister(0, node, 4, 2);
    const std::int32_t size = link.GetRegister(0, node, 12);
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(size));
    EXPECT_EQ(link.GetData(0, node, 14, picture.data(), picture.size(), 1), picture.size());
    // FF D8 is the start marker of a JPEG file.
    EXPECT_EQ(picture[0], 0xFF);
    EXPECT_EQ(picture[1], 0xD8);

    Control control(folder + "/camsim.control");
    // The control hands out a picture as the camera holds it.
    const QByteArray stored = QByteArray::fromBase64(
        control.Ask({{"cmd", "picture"}, {"number", 2}}).value("bytes").toString().toLatin1());
    // Both ways of reading must agree: number 2 on the control channel is the picture selected
    // through register 4.
    EXPECT_EQ(std::vector<std::uint8_t>(stored.begin(), stored.end()), picture);
    EXPECT_FALSE(control.Ask({{"cmd", "picture"}, {"number", 9}}).value("ok").toBool());
    // 0x15 is the ASCII NAK character. Scripted for "set" operations, it must reach the caller as
    // the link's NAK error.
    EXPECT_TRUE(control.Ask({{"cmd", "fault"}, {"kind", "answer"}, {"byte", 0x15}, {"count", 3}, {"op", "set"}})
                    .value("ok")
                    .toBool());
    EXPECT_EQ(ErrorOf([&] { link.SetRegister(0, node, 7, 1); }), YARV_NAK1_RESPONSE);

    const QJsonObject scenario = control.Ask({{"cmd", "scenario"}, {"pictures", 3}, {"fullCard", true},
                                              {"registers", QJsonObject{{"85", 2}}}});
    // A scenario adds to what the camera holds: 2 pictures from the start and 3 new ones make 5.
    EXPECT_EQ(scenario.value("camera").toObject().value("pictures").toInt(), 5);
    EXPECT_EQ(link.GetRegister(0, node, 11), 0);
    EXPECT_EQ(link.GetRegister(0, node, 85), 2);
    // Command 2 takes a picture; with the card full the camera must refuse it with DC1.
    EXPECT_EQ(ErrorOf([&] { link.SendCommand(0, node, 2, 0); }), YARV_DC1_RESPONSE);

    const QJsonArray log = control.Ask({{"cmd", "log"}}).value("log").toArray();
    ASSERT_FALSE(log.isEmpty());
    // The refused command has to be the newest entry, so no other link call may come between it
    // and the log request.
    const QJsonObject last = log.last().toObject();
    EXPECT_EQ(last.value("op").toString(), "Command");
    EXPECT_EQ(last.value("number").toInt(), 2);
    EXPECT_EQ(last.value("answers").toArray().first().toString(), "DC1");
    // Pins the whole order of SCSI commands for this exchange: C0 C1 C3 once, then C0 C4 C2 C3
    // three times.
    EXPECT_EQ(last.value("cdbs").toString(), "C0 C1 C3 C0 C4 C2 C3 C0 C4 C2 C3 C0 C4 C2 C3");
    EXPECT_TRUE(control.Ask({{"cmd", "violations"}}).value("violations").toArray().isEmpty());

    // Unplugged, the device disappears and the link fails (the camera is gone: no camera of
    // that number); replugged, it is back.
    control.Ask({{"cmd", "unplug"}});
    // Can be checked at once, because the daemon removes the socket before it answers the unplug
    // request.
    EXPECT_EQ(ErrorOf([&] { link.GetRegister(0, node, 10); }), YARV_BAD_CAMERA_NUMBER);
    EXPECT_EQ(devices.Count(), 0);
    control.Ask({{"cmd", "replug"}});
    EXPECT_EQ(devices.Count(), 2);
    // The node opened before the unplug works again without being reopened, and the 5 pictures are
    // still there.
    EXPECT_EQ(link.GetRegister(0, node, 10), 5);

    EXPECT_FALSE(control.Ask({{"cmd", "fault"}, {"kind", "sparks"}}).value("ok").toBool());
    EXPECT_FALSE(control.Ask({{"cmd", "status"}, {"camera", 7}}).value("ok").toBool());

    // SIGTERM is read through a signalfd, so the program leaves main normally with 0. Stop also
    // waits for the process to end, which makes the file checks below reliable.
    EXPECT_EQ(daemon.Stop(), 0);
    EXPECT_FALSE(std::filesystem::exists(folder + "/yarv0"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/yarv1"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/camsim.control"));
    std::filesystem::remove_all(folder);
}

TEST(CamSimDaemon, TheNextPictureCanBeGivenBytes)
{
    const std::string folder = TempFolder("camsim-next-");
    std::filesystem::remove_all(folder);
    Daemon daemon({"--dir", folder, "--profile", "gorwin"});
    ASSERT_EQ(daemon.FirstLine(), "ready " + folder);
    zel::scsi::KorvathDeviceFolder devices(folder);
    CYarvScsiTransport link;
    CYarvCameraNode node;
    node.device = devices.Open(0);
    Control control(folder + "/camsim.control");
    // Takes a picture and reads it back. The new count is also the number of the newest picture,
    // so it goes straight into register 4.
    const auto capture = [&] {
        link.SendCommand(0, node, 2, 0);
        const std::int32_t count = link.GetRegister(0, node, 10);
        link.SetRegister(0, node, 4, count);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(link.GetRegister(0, node, 12)));
        // A picture of length 0 is returned as it is, without a data transfer.
        if (!bytes.empty())
            bytes.resize(link.GetData(0, node, 14, bytes.data(), bytes.size(), 1));
        return bytes;
    };
    struct Case {
        const char* what;
        // The length 10 is given explicitly because the fifth byte is zero; without it the array
        // would end after four bytes.
        QByteArray bytes;
    } cases[] = {{"a cut file", QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10)}, {"no bytes", QByteArray()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(control.Ask({{"cmd", "nextPicture"}, {"bytes", QString::fromLatin1(c.bytes.toBase64())}})
                        .value("ok")
                        .toBool());
        // The empty case shows that giving no bytes is a valid picture, distinct from giving no
        // picture at all.
        EXPECT_EQ(capture(), std::vector<std::uint8_t>(c.bytes.begin(), c.bytes.end()));
        // Only the next one: the capture after it makes a picture of its own again.
        const auto own = capture();
        // An assertion that ends the test, so the indexing below never reads an empty vector.
        ASSERT_GT(own.size(), 4u);
        EXPECT_EQ(own[0], 0xFF);
        EXPECT_EQ(own[1], 0xD8);
    }
    // Bytes that can't be decoded must be refused with a reason, not stored in part.
    const QJsonObject refused = control.Ask({{"cmd", "nextPicture"}, {"bytes", "not base64!"}});
    EXPECT_FALSE(refused.value("ok").toBool());
    EXPECT_EQ(refused.value("error").toString(), "bytes are not base64");
    EXPECT_EQ(daemon.Stop(), 0);
    std::filesystem::remove_all(folder);
}

TEST(CamSimDaemon, EveryEndOfARunRemovesItsSockets)
{
    const std::string folder = TempFolder("camsim-daemon-end-");
    std::filesystem::remove_all(folder);
    // A socket left by one round would not stop the next, since the daemon replaces one nobody
    // serves; hence the explicit checks after each signal.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        Daemon daemon({"--dir", folder, "--pictures", "1"});
        ASSERT_EQ(daemon.FirstLine(), "ready " + folder);
        // Without this, the checks for removal would also pass if the socket had never been made.
        ASSERT_TRUE(std::filesystem::exists(folder + "/yarv0"));
        EXPECT_EQ(daemon.Stop(signal), 0);
        EXPECT_FALSE(std::filesystem::exists(folder + "/yarv0"));
        EXPECT_FALSE(std::filesystem::exists(folder + "/camsim.control"));
    }
    std::filesystem::remove_all(folder);
}

TEST(CamSimDaemon, RefusesBadArgumentsAndASecondDaemonOnTheSameFolder)
{
    const std::string folder = TempFolder("camsim-daemon2-");
    std::filesystem::remove_all(folder);
    Daemon bad({"--dir", folder, "--profile", "nonesuch"});
    // The constructor returns once the program has closed its output by exiting, so the SIGTERM
    // comes too late to matter and the code is the 2 from Usage.
    EXPECT_EQ(bad.Stop(), 2);

    Daemon first({"--dir", folder});
    ASSERT_EQ(first.FirstLine(), "ready " + folder);
    // The first daemon answers on the control socket, so this one gives up before it prints
    // "ready" and exits with 1.
    Daemon second({"--dir", folder});
    EXPECT_EQ(second.FirstLine(), "");
    EXPECT_EQ(second.Stop(), 1);
    // On its way out the second daemon unlinks only paths it was listening on itself, and it had
    // none.
    EXPECT_TRUE(std::filesystem::exists(folder + "/yarv0")) << "the first daemon keeps its sockets";
    EXPECT_EQ(first.Stop(), 0);
    std::filesystem::remove_all(folder);
}

}  // namespace
